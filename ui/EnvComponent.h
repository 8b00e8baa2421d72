#pragma once
// The envelope editor's drawing surface: one envelope over its beat span, its points,
// the curve between them, the markers and a read-out of the position under the mouse.
//
// Mouse: a click on empty ground adds a point there; dragging a point moves it between its
// neighbours (later points keep their place, or slide along with "Sliding Point Move");
// the wheel over a point bends the segment that ends at it (tension); a right click on a
// point opens its menu ("Delete Point", the eleven segment shapes, "Copy Value", "Paste
// Value"), on empty ground the editor's menu (state files, copy and paste of the whole
// envelope, flip, normalize, snapping). Every edit goes out through
// `onChange` at once, so the owner can publish it to the audio thread while the user
// still drags. The editing operations are public so tests drive them as the mouse does.
//
// Message thread only.

#include "envelopes/Env.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace pt
{

class EnvComponent final : public juce::Component
{
public:
    static constexpr int kMenuDelete = 1, kMenuCopy = 2, kMenuPaste = 3, kMenuTypeBase = 100;
    /** The editor's own menu (a right click on empty ground). */
    enum EditorMenu { kOpenState = 201, kSaveState, kCopyState, kPasteState, kFlip, kNormalize, kSnapX, kSnapY, kSliding };
    static constexpr double kSnapXStep = 0.25, kSnapYStep = 0.125;   // a sixteenth note; eighths of the range
    static constexpr float kPointRadius = 5.0f;

    explicit EnvComponent (double spanInBeats = 4.0);

    void setEnvelope (const Env& envelope);
    const Env& envelope() const noexcept { return env; }
    std::function<void (const Env&)> onChange;

    // Edits, in beats and levels ----------------------------------------------------------
    /** Adds a point at (x, y) between the points around x; returns its index. */
    int addPointAt (double x, double y);
    /** Moves point i, kept between its neighbours and within 0..1. */
    void movePoint (int i, double x, double y);
    void deletePoint (int i);
    void setPointType (int i, int type);
    void setTension (int i, double tension);
    /** The editor menu, and what choosing `id` of it does (the file entries ask for a file
        and then call openStateFile / saveStateFile). */
    juce::PopupMenu editorMenu() const;
    void editorMenuChosen (int id);
    /** A state file ("*.evx") holds one envelope as the hex text of its stored form. */
    bool openStateFile (const juce::File& file);
    bool saveStateFile (const juce::File& file) const;
    bool snapsX() const noexcept { return snapX; }
    bool snapsY() const noexcept { return snapY; }
    bool slidesLaterPoints() const noexcept { return sliding; }

    /** The point menu of point i, and what choosing `id` of it does. */
    juce::PopupMenu pointMenu (int i) const;
    void pointMenuChosen (int i, int id);

    // Mapping between the envelope and the component ------------------------------------
    juce::Point<float> toScreen (double x, double y) const;
    double xAt (float px) const;
    double yAt (float py) const;
    /** The point under a screen position, if any. */
    std::optional<int> pointAt (juce::Point<float> position) const;
    /** The read-out text for a screen position: "x: 1.25  y: 0.50". */
    juce::String readOut (juce::Point<float> position) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void changed();
    juce::Rectangle<float> plotArea() const;
    static std::string& stateClipboard();

    Env env;
    const double span;
    int dragging = -1;
    std::optional<double> copiedValue;
    bool snapX = false, snapY = false, sliding = false;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String hoverText;
};

} // namespace pt
