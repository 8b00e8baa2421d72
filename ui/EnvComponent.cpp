/*
 * Edits one envelope in place and draws it: the mouse handlers and the two popup menus turn
 * gestures into the public edit methods, which change `env` and end in changed(), which repaints
 * and reports the whole envelope through onChange. Points store relative x: each dx is the
 * distance from the previous point, and the first point's dx is its absolute x. Edits that must
 * keep other points still therefore rebuild or offset neighbouring dx values. `dragging` ties
 * mouseDown, mouseDrag and mouseUp together, and the snap and sliding flags shape every move.
 * Painting and hit testing share one mapping (plotArea, toScreen, xAt, yAt).
 */
#include "ui/EnvComponent.h"

#include "common/UserXml.h"
#include "ui/PTLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pt
{

EnvComponent::EnvComponent (double spanInBeats) : span (spanInBeats)
{
    setName ("EnvComponent");
    // Repaints are requested explicitly by the handlers, so hovering redraws only the read-out
    // strip.
    setRepaintsOnMouseActivity (false);
}

void EnvComponent::setEnvelope (const Env& envelope)
{
    // Replaces the envelope without calling onChange, so a value set by the owner is not reported
    // back to it.
    env = envelope;
    // A drag index from the old envelope may name no point, or a different point, in this one.
    dragging = -1;
    repaint();
}

// Every edit ends here: repaint first, then pass the whole envelope to onChange if one is set.
void EnvComponent::changed()
{
    repaint();
    if (onChange)
        onChange (env);
}

int EnvComponent::addPointAt (double x, double y)
{
    x = std::clamp (x, 0.0, span);
    y = std::clamp (y, 0.0, 1.0);
    const int n = env.pointCount();
    // The new point goes before the first point lying strictly right of x, so at an equal x it
    // lands after the existing point; with no such point it is appended.
    int at = n;
    for (int i = 0; i < n; ++i)
        if (env.pointX (i) > x)
        {
            at = i;
            break;
        }

    // Rebuild the list with the new point; every other point keeps its absolute x.
    struct Abs { double x; EnvPoint p; };
    std::vector<Abs> all;
    for (int i = 0; i < n; ++i)
        all.push_back ({ env.pointX (i), env.points()[std::size_t (i)] });
    EnvPoint fresh;
    fresh.y = float (y);
    fresh.tension = 0.0f;
    // The new point takes the segment type of the point before it, or SingleCurve at the front.
    fresh.type = std::uint8_t (at > 0 ? env.points()[std::size_t (at - 1)].type : std::uint8_t (SegmentType::SingleCurve));
    all.insert (all.begin() + at, Abs { x, fresh });

    // Example: points at 0, 1 and 3 with x = 2 give at = 2 and the rewritten dx values 0, 1, 1, 1,
    // so the old point at 3 stays at 3.
    env.setPointCount (int (all.size()));
    double previous = 0.0;
    for (int i = 0; i < int (all.size()); ++i)
    {
        const auto& a = all[std::size_t (i)];
        env.setPoint (i, i == 0 ? a.x : a.x - previous, a.p.y, a.p.tension, a.p.type);
        previous = a.x;
    }
    // Markers that name points at or after the new one follow their points.
    for (auto* marker : { &env.markerB, &env.markerC, &env.markerD })
        if (*marker >= at && *marker >= 1)
            ++*marker;
    changed();
    return at;
}

void EnvComponent::movePoint (int i, double x, double y)
{
    const int n = env.pointCount();
    if (i < 0 || i >= n)
        return;
    // Snapping comes before the clamps, so a neighbour or the span edge wins over the grid.
    if (snapX)
        x = std::round (x / kSnapXStep) * kSnapXStep;
    if (snapY)
        y = std::round (y / kSnapYStep) * kSnapYStep;
    // Sliding needs a later point; for the last point both modes reduce to the same clamp between
    // its left neighbour and the span.
    if (sliding && i + 1 < n)
    {
        // The later points slide along: only this point's distance from its left neighbour
        // changes, and the whole tail must stay within the span.
        const double low = i > 0 ? env.pointX (i - 1) : 0.0;
        // Example with span 4 and points at 0, 1, 2, 3: moving point 1 to 3.5 gives low 0, tail 2
        // and an upper limit of 2, so the points end at 0, 2, 3, 4.
        const double tail = env.pointX (n - 1) - env.pointX (i);
        // The max keeps the range non-empty when the tail already reaches past the span, pinning
        // the point to its left neighbour.
        x = std::clamp (x, low, std::max (low, span - tail));
        const auto& p = env.points()[std::size_t (i)];
        // Later points store relative dx, so changing only this dx carries them all along.
        env.setPoint (i, i == 0 ? x : x - low, std::clamp (y, 0.0, 1.0), p.tension, p.type);
        changed();
        return;
    }
    const double low = i > 0 ? env.pointX (i - 1) : 0.0;
    const double high = i + 1 < n ? env.pointX (i + 1) : span;
    x = std::clamp (x, low, std::max (low, high));
    const double oldX = env.pointX (i);
    const auto& p = env.points()[std::size_t (i)];
    // The first point's dx is its absolute x; the others are measured from the left neighbour.
    const double dx = i == 0 ? x : x - low;
    env.setPoint (i, dx, std::clamp (y, 0.0, 1.0), p.tension, p.type);
    if (i + 1 < n)
    {
        // The next point keeps its absolute x.
        const auto& next = env.points()[std::size_t (i + 1)];
        // Example: with points at 0, 1, 3 and point 1 moved to 2.5, its dx becomes 2.5 and the
        // next dx becomes 2 - 1.5 = 0.5, so that point stays at 3.
        env.setPoint (i + 1, next.dx - (x - oldX), next.y, next.tension, next.type);
    }
    changed();
}

void EnvComponent::deletePoint (int i)
{
    if (i < 0 || i >= env.pointCount() || env.pointCount() <= 2)
        return;   // a stored envelope keeps at least two points
    env.deletePoint (i);
    changed();
}

void EnvComponent::setPointType (int i, int type)
{
    if (i < 0 || i >= env.pointCount())
        return;
    const auto& p = env.points()[std::size_t (i)];
    env.setPoint (i, p.dx, p.y, p.tension, type);
    changed();
}

void EnvComponent::setTension (int i, double tension)
{
    if (i < 0 || i >= env.pointCount())
        return;
    const auto& p = env.points()[std::size_t (i)];
    // Tension is held within -1..1; the wheel steps it by 0.05.
    env.setPoint (i, p.dx, p.y, std::clamp (tension, -1.0, 1.0), p.type);
    changed();
}

juce::PopupMenu EnvComponent::editorMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (kOpenState, "Open State File (Loopforge)");
    menu.addItem (kSaveState, "Save State File (Loopforge)");
    menu.addSeparator();
    menu.addItem (kCopyState, "Copy State");
    menu.addItem (kPasteState, "Paste State");
    menu.addSeparator();
    menu.addItem (kFlip, "Flip vertically");
    menu.addItem (kNormalize, "Normalize levels");
    menu.addSeparator();
    // The checkable entries show the current flags.
    menu.addItem (kSnapX, "Snap X", true, snapX);
    menu.addItem (kSnapY, "Snap Y", true, snapY);
    menu.addItem (kSliding, "Sliding Point Move", true, sliding);
    return menu;
}

std::string& EnvComponent::stateClipboard()
{
    // A function-local static, so one copy is shared by every EnvComponent in the process and
    // outlives the editor that made it.
    static std::string copied;   // the state clipboard works without a desktop clipboard too
    return copied;
}

void EnvComponent::editorMenuChosen (int id)
{
    switch (id)
    {
        case kCopyState:
            // The text goes both to the shared copy and to the desktop clipboard.
            stateClipboard() = env.toText();
            juce::SystemClipboard::copyTextToClipboard (juce::String (stateClipboard()));
            break;
        case kPasteState:
        {
            // This editor's own copy first; otherwise what another program put on the desktop's
            // clipboard, if it is an envelope's text.
            Env pasted = env;
            // Once anything has been copied here, the shared copy wins over newer text on the
            // desktop clipboard.
            const auto text = ! stateClipboard().empty() ? stateClipboard() : juce::SystemClipboard::getTextFromClipboard().toStdString();
            // Decoding into a copy leaves the envelope untouched when the text is not an envelope.
            if (pasted.fromText (text))
            {
                env = pasted;
                changed();
            }
            break;
        }
        case kFlip:
            for (int i = 0; i < env.pointCount(); ++i)
            {
                const auto& p = env.points()[std::size_t (i)];
                // Each level is mirrored around 0.5, so 0.2 becomes 0.8; x, tension and type stay.
                env.setPoint (i, p.dx, 1.0 - p.y, p.tension, p.type);
            }
            changed();
            break;
        case kNormalize:
        {
            // Stretch the levels so that the lowest point sits at 0 and the highest at 1.
            double low = 1.0, high = 0.0;
            for (const auto& p : env.points())
            {
                low = std::min (low, double (p.y));
                high = std::max (high, double (p.y));
            }
            // With all levels equal, or with no points (low then stays above high), nothing
            // changes and no division by zero happens. Example: levels 0.2, 0.4, 0.6 become 0,
            // 0.5, 1.
            if (high - low > 1.0e-9)
            {
                for (int i = 0; i < env.pointCount(); ++i)
                {
                    const auto& p = env.points()[std::size_t (i)];
                    env.setPoint (i, p.dx, (p.y - low) / (high - low), p.tension, p.type);
                }
                changed();
            }
            break;
        }
        // These flags change nothing now; they only shape later moves.
        case kSnapX: snapX = ! snapX; break;
        case kSnapY: snapY = ! snapY; break;
        case kSliding: sliding = ! sliding; break;
        case kOpenState:
        case kSaveState:
        {
            const bool save = id == kSaveState;
            // The chooser is kept in a member so it lives until the asynchronous dialog finishes;
            // a new choice replaces it.
            chooser = std::make_unique<juce::FileChooser> (save ? "Save State File" : "Open State File", juce::File(), "*.evx");
            const int flags = (save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                              | juce::FileBrowserComponent::canSelectFiles;
            chooser->launchAsync (flags, [safe = juce::Component::SafePointer<EnvComponent> (this), save] (const juce::FileChooser& fc) {
                // The SafePointer skips the callback if the component was deleted while the dialog
                // was open; an empty result means the dialog was cancelled.
                if (safe == nullptr || fc.getResult() == juce::File())
                    return;
                if (save)
                    safe->saveStateFile (fc.getResult().withFileExtension ("evx"));
                else
                    safe->openStateFile (fc.getResult());
            });
            break;
        }
        default:
            break;
    }
}

bool EnvComponent::saveStateFile (const juce::File& file) const
{
    juce::XmlElement root ("envState");
    root.setAttribute ("version", 2000);
    root.createNewChildElement ("Env")->setAttribute ("data", juce::String (env.toText()));
    // Writing to a temporary file and then replacing the target leaves an existing file intact if
    // the write fails.
    juce::TemporaryFile temp (file);
    return root.writeTo (temp.getFile()) && temp.overwriteTargetFileWithTemporary();
}

bool EnvComponent::openStateFile (const juce::File& file)
{
    const auto xml = parseUserXml (readFileBytes (file));
    // Only a root named envState with an Env child is accepted; anything else returns false and
    // leaves the envelope unchanged.
    const auto* element = xml != nullptr && xml->hasTagName ("envState") ? xml->getChildByName ("Env") : nullptr;
    Env read = env;
    if (element == nullptr || ! read.fromText (element->getStringAttribute ("data").toStdString()))
        return false;
    env = read;
    changed();
    return true;
}

juce::PopupMenu EnvComponent::pointMenu (int i) const
{
    juce::PopupMenu menu;
    if (i < 0 || i >= env.pointCount())
        return menu;
    menu.addSectionHeader ("Point " + juce::String (i + 1));
    // Delete is greyed out at two points, matching the floor that deletePoint keeps.
    menu.addItem (kMenuDelete, "Delete Point", env.pointCount() > 2);
    menu.addSeparator();
    const int type = env.points()[std::size_t (i)].type;
    // Segment types map to ids kMenuTypeBase + t, and the current type is ticked.
    for (int t = 0; t < kNumSegmentTypes; ++t)
        menu.addItem (kMenuTypeBase + t, segmentTypeLabel (t), true, t == type);
    menu.addSeparator();
    menu.addItem (kMenuCopy, "Copy Value");
    // The paste entry shows the copied level with three decimals and stays disabled until a value
    // has been copied.
    if (copiedValue)
        menu.addItem (kMenuPaste, "Paste Value " + juce::String (*copiedValue, 3));
    else
        menu.addItem (kMenuPaste, "Paste Value", false);
    return menu;
}

void EnvComponent::pointMenuChosen (int i, int id)
{
    if (i < 0 || i >= env.pointCount())
        return;
    if (id == kMenuDelete)
        deletePoint (i);
    else if (id == kMenuCopy)
        copiedValue = env.points()[std::size_t (i)].y;
    else if (id == kMenuPaste && copiedValue)
        movePoint (i, env.pointX (i), *copiedValue);
    else if (id >= kMenuTypeBase && id < kMenuTypeBase + kNumSegmentTypes)
        setPointType (i, id - kMenuTypeBase);
}

juce::Rectangle<float> EnvComponent::plotArea() const
{
    // An 8 px margin on every side, plus 14 px more at the bottom for the read-out line.
    return getLocalBounds().toFloat().reduced (8.0f).withTrimmedBottom (14.0f);
}

juce::Point<float> EnvComponent::toScreen (double x, double y) const
{
    const auto a = plotArea();
    // Screen y grows downward, so level 0 is the bottom edge of the plot and level 1 the top.
    return { a.getX() + float (x / span) * a.getWidth(), a.getBottom() - float (y) * a.getHeight() };
}

double EnvComponent::xAt (float px) const
{
    const auto a = plotArea();
    // Positions outside the plot clamp to 0..span, and a plot of zero width maps everything to 0;
    // yAt does the same for levels.
    return a.getWidth() > 0.0f ? std::clamp (double ((px - a.getX()) / a.getWidth()) * span, 0.0, span) : 0.0;
}

double EnvComponent::yAt (float py) const
{
    const auto a = plotArea();
    return a.getHeight() > 0.0f ? std::clamp (double ((a.getBottom() - py) / a.getHeight()), 0.0, 1.0) : 0.0;
}

std::optional<int> EnvComponent::pointAt (juce::Point<float> position) const
{
    // Searching from the last point finds the one drawn on top when dots overlap; the hit radius
    // is the dot radius plus 2 px.
    for (int i = env.pointCount() - 1; i >= 0; --i)
        if (toScreen (env.pointX (i), env.points()[std::size_t (i)].y).getDistanceFrom (position) <= kPointRadius + 2.0f)
            return i;
    return std::nullopt;
}

juce::String EnvComponent::readOut (juce::Point<float> position) const
{
    return "x: " + juce::String::formatted ("%.*f", 2, xAt (position.x)) + "  y: " + juce::String::formatted ("%.*f", 2, yAt (position.y));
}

void EnvComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0f1114));
    const auto a = plotArea();

    // Beat lines, then level lines at quarters.
    g.setColour (juce::Colour (PTLookAndFeel::kPanelEdge));
    // Vertical lines at every whole beat from 0 up to the span.
    for (int b = 0; b <= int (span); ++b)
    {
        const float x = toScreen (b, 0.0).x;
        g.drawVerticalLine (int (x), a.getY(), a.getBottom());
    }
    for (int q = 0; q <= 4; ++q)
        g.drawHorizontalLine (int (toScreen (0.0, q / 4.0).y), a.getX(), a.getRight());

    // Markers that name points: B (end of the span in use) and D, dashed.
    const float dashes[] = { 4.0f, 3.0f };
    g.setColour (juce::Colour (PTLookAndFeel::kAmber).withAlpha (0.7f));
    // Each of the three markers is drawn only while it names an existing point.
    for (int marker : { env.markerB, env.markerC, env.markerD })
        if (marker >= 0 && marker < env.pointCount())
        {
            const float x = toScreen (env.pointX (marker), 0.0).x;
            g.drawDashedLine ({ x, a.getY(), x, a.getBottom() }, dashes, 2, 1.0f);
        }

    // The curve, sampled per pixel as the audio thread evaluates it.
    if (env.pointCount() > 0)
    {
        juce::Path curve;
        const int w = std::max (1, int (a.getWidth()));
        // Taking w + 1 samples covers both ends of the span; levels are clamped so curve values
        // beyond 0..1 stay inside the plot.
        for (int px = 0; px <= w; ++px)
        {
            const double x = span * px / w;
            const auto p = toScreen (x, std::clamp (env.evaluate (x), 0.0, 1.0));
            if (px == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        g.setColour (juce::Colour (PTLookAndFeel::kAccent));
        g.strokePath (curve, juce::PathStrokeType (2.0f));
    }

    for (int i = 0; i < env.pointCount(); ++i)
    {
        const auto p = toScreen (env.pointX (i), env.points()[std::size_t (i)].y);
        // The point being dragged is drawn in amber.
        g.setColour (i == dragging ? juce::Colour (PTLookAndFeel::kAmber) : juce::Colour (PTLookAndFeel::kText));
        g.fillEllipse (juce::Rectangle<float> (2 * kPointRadius, 2 * kPointRadius).withCentre (p));
    }

    g.setColour (juce::Colour (PTLookAndFeel::kTextDim));
    g.setFont (juce::Font (11.0f));
    // The read-out sits in the bottom 16 px strip that mouseMove and mouseExit repaint.
    g.drawText (hoverText, getLocalBounds().removeFromBottom (16).reduced (8, 0), juce::Justification::centredRight, false);
}

void EnvComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto hit = pointAt (e.position);
    // Menus run asynchronously: the SafePointer drops the choice if the component is gone by then,
    // and id 0 means the menu was dismissed.
    if (e.mods.isPopupMenu())
    {
        if (! hit)
        {
            juce::Component::SafePointer<EnvComponent> safe (this);
            editorMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ e.getScreenX(), e.getScreenY(), 1, 1 }),
                                        [safe] (int id) {
                                            if (safe != nullptr && id != 0)
                                                safe->editorMenuChosen (id);
                                        });
        }
        else
        {
            // The point index is captured now, and the menu acts on it whenever it returns.
            const int i = *hit;
            juce::Component::SafePointer<EnvComponent> safe (this);
            pointMenu (i).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ e.getScreenX(), e.getScreenY(), 1, 1 }),
                                         [safe, i] (int id) {
                                             if (safe != nullptr && id != 0)
                                                 safe->pointMenuChosen (i, id);
                                         });
        }
        return;
    }
    // A click on empty ground adds a point and starts dragging it at once, so one gesture both
    // places and moves it.
    dragging = hit ? *hit : addPointAt (xAt (e.position.x), yAt (e.position.y));
    repaint();
}

void EnvComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging >= 0)
        movePoint (dragging, xAt (e.position.x), yAt (e.position.y));
    // The read-out follows the drag; while a point is dragged, the repaint comes from the
    // changed() call in movePoint.
    hoverText = readOut (e.position);
}

void EnvComponent::mouseUp (const juce::MouseEvent&)
{
    // Clearing the index ends the drag and removes the highlight.
    dragging = -1;
    repaint();
}

void EnvComponent::mouseMove (const juce::MouseEvent& e)
{
    hoverText = readOut (e.position);
    // Only the read-out strip is redrawn on hover.
    repaint (getLocalBounds().removeFromBottom (16));
}

void EnvComponent::mouseExit (const juce::MouseEvent&)
{
    hoverText.clear();
    repaint (getLocalBounds().removeFromBottom (16));
}

void EnvComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (const auto hit = pointAt (e.position))
        setTension (*hit, env.points()[std::size_t (*hit)].tension + (wheel.deltaY > 0 ? 0.05 : -0.05));
}

} // namespace pt
