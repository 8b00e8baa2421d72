#include "analysis/TrackAnalysisFile.h"

#include "analysis/AnalysisFileMerge.h"
#include "analysis/TrackAnalysisBounds.h"
#include "common/MusicalKey.h"
#include "common/UserXml.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>

namespace pt
{

namespace
{

constexpr int kFormatVersion = 2000;

//==============================================================================
// Number text. Doubles are written as the shortest text that reads back to the same
// double (so a tempo of 127.99 is stored as "127.99", not as 127.98999999999999),
// with ".0" added to whole numbers so that they still look like doubles.

juce::String doubleText (double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value);
    if (error != std::errc())
        return "0.0";   // cannot happen with 64 characters; keeps the file well-formed

    std::string text (buffer, end);
    if (text.find_first_of (".eEn") == std::string::npos)   // 'n' covers inf and nan
        text += ".0";
    return juce::String (text);
}

// The double whose shortest text is the float's shortest text: a gain handed over as the
// float 0.126f is stored as "0.126", not as 0.12600000202655792, and still converts back
// to the same float.
double floatAsWritten (float value)
{
    char buffer[32];
    const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value);
    double result = static_cast<double> (value);
    if (error == std::errc() && std::isfinite (value))
        std::from_chars (buffer, end, result);
    return result;
}

std::string trimmedNumber (const juce::String& text)
{
    std::string s = text.trim().toStdString();
    if (! s.empty() && s.front() == '+')   // from_chars takes no plus sign
        s.erase (0, 1);
    return s;
}

// Like the framework's own attribute getters, the leading number counts and trailing
// text is ignored; no number at all gives the default.
double parseDouble (const juce::String& text, double fallback)
{
    const std::string s = trimmedNumber (text);
    double value = 0.0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
    if (error != std::errc() || ! std::isfinite (value))
        return fallback;
    return value;
}

std::int32_t parseInt (const juce::String& text, std::int32_t fallback)
{
    const std::string s = trimmedNumber (text);
    long long value = 0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);

    if (error == std::errc::result_out_of_range)
        value = (! s.empty() && s.front() == '-') ? std::numeric_limits<long long>::min()
                                                  : std::numeric_limits<long long>::max();
    else if (error != std::errc())
        return fallback;

    return static_cast<std::int32_t> (std::clamp<long long> (value, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

//==============================================================================
// Element access by exact name: the framework's lookups also accept namespaced names,
// which no file of ours contains.

const juce::XmlElement* firstChild (const juce::XmlElement& parent, const char* name)
{
    for (const auto* child : parent.getChildIterator())
        if (! child->isTextElement() && child->getTagName() == name)
            return child;
    return nullptr;
}

template <typename Visit>
void forEachElement (const juce::XmlElement& parent, Visit&& visit)
{
    for (const auto* child : parent.getChildIterator())
        if (! child->isTextElement())
            visit (*child);
}

bool readDouble (const juce::XmlElement& element, const char* name, double fallback, double& target)
{
    if (! element.hasAttribute (name))
        return false;
    target = parseDouble (element.getStringAttribute (name), fallback);
    return true;
}

bool readInt (const juce::XmlElement& element, const char* name, std::int32_t fallback, std::int32_t& target)
{
    if (! element.hasAttribute (name))
        return false;
    target = parseInt (element.getStringAttribute (name), fallback);
    return true;
}

// Byte-sized fields keep the low byte of the number, as a byte field does.
template <typename Byte>
bool readByte (const juce::XmlElement& element, const char* name, Byte& target)
{
    std::int32_t value = 0;
    if (! readInt (element, name, 0, value))
        return false;
    target = static_cast<Byte> (value);
    return true;
}

//==============================================================================
// Writing.

void addValue (juce::XmlElement& parent, const char* name, const juce::String& text)
{
    parent.createNewChildElement ("value")->setAttribute (name, text);
}

std::unique_ptr<juce::XmlElement> buildDocument (const TrackAnalysis& analysis)
{
    const BeatList* beats = analysis.beatList.get();
    const std::int32_t beatCount = beats == nullptr ? 0 : std::clamp (analysis.numBeats, 0, beats->count());

    auto root = std::make_unique<juce::XmlElement> ("audioAnalysis");
    root->setAttribute ("version", kFormatVersion);

    auto* bpm = root->createNewChildElement ("bpm");
    addValue (*bpm, "tempo_tracker", doubleText (analysis.tempoTracker));
    addValue (*bpm, "tempo_average", doubleText (analysis.tempoAverage));
    addValue (*bpm, "num_beats", juce::String (beatCount));
    addValue (*bpm, "downbeat_id", juce::String (analysis.downbeatId));
    addValue (*bpm, "downbeat_pos", juce::String (analysis.downbeatPos));
    addValue (*bpm, "grid_mode", juce::String (static_cast<int> (analysis.gridMode)));

    auto* grid = root->createNewChildElement ("beatgrid");
    for (std::int32_t i = 0; i < beatCount; ++i)
    {
        const BeatMarker& marker = beats->markers[static_cast<std::size_t> (i)];
        auto* value = grid->createNewChildElement ("value");
        value->setAttribute ("id", juce::String (i));
        value->setAttribute ("pos", juce::String (marker.position));
        value->setAttribute ("bpm", doubleText (marker.bpm));
    }

    if (analysis.cues.has_value())
    {
        const TrackAnalysisCues& cues = *analysis.cues;
        auto* cuesElement = root->createNewChildElement ("cues");
        auto* list = cuesElement->createNewChildElement ("cue_list");
        for (int i = 0; i < Deck::kNumCues; ++i)
        {
            auto* value = list->createNewChildElement ("value");
            value->setAttribute ("id", juce::String (i));
            value->setAttribute ("pos", doubleText (cues.positions[static_cast<std::size_t> (i)]));
            value->setAttribute ("name", juce::String());
        }
        addValue (*cuesElement, "phase_sta", doubleText (cues.phaseStart));
        addValue (*cuesElement, "transport_cue_sel", juce::String (static_cast<int> (cues.transportCueSelect)));
        addValue (*cuesElement, "transport_sta", juce::String (static_cast<int> (cues.transportStart)));
    }

    auto* agg = root->createNewChildElement ("agg");
    addValue (*agg, "autogain", doubleText (analysis.autogain.value_or (1.0)));

    if (analysis.detectedKey.has_value() && musicalkey::isValid (*analysis.detectedKey))
        addValue (*root->createNewChildElement ("key"), "detected",
                  juce::String (musicalkey::toText (*analysis.detectedKey)));
    return root;
}

bool writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t> (written);
    }
    return true;
}

// Replaces `target` with `text` so that no reader, and no crash, ever meets half a file.
// The temporary name is unique per process and call, because the loader and the batch
// analysis may write the same track's file at the same time; the last rename wins.
bool replaceFile (const juce::File& target, const juce::String& text)
{
    static std::atomic<unsigned> serial { 0 };

    const std::string path = target.getFullPathName().toStdString();
    const std::string temporary = path + ".tmp-" + std::to_string (::getpid()) + "-"
                                + std::to_string (serial.fetch_add (1));

    const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    const bool written = writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8()) && ::fsync (fd) == 0;
    const bool closed = ::close (fd) == 0;

    if (written && closed && std::rename (temporary.c_str(), path.c_str()) == 0)
        return true;

    ::unlink (temporary.c_str());
    return false;
}

juce::String documentText (const juce::XmlElement& root)
{
    auto format = juce::XmlElement::TextFormat();
    format.customEncoding = "UTF-8";
    format.newLineChars = "\n";
    format.lineWrapLength = 1000;   // one element per line, whatever its attributes
    return root.toString (format);
}

// A file that is there but is not an analysis document we can read (damaged, another
// program's, unreadable) is the user's: it is renamed to "<name>.xml.unreadable" (numbered
// when that is taken), which no track maps to, before a new file takes its place.
bool keepAside (const juce::File& file)
{
    juce::File aside (file.getFullPathName() + ".unreadable");
    for (int n = 2; aside.exists(); ++n)
        aside = juce::File (file.getFullPathName() + ".unreadable-" + juce::String (n));
    return std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
}

// The loader and the batch analysis may write the same track's file at once: the read,
// merge and rename are one step within this process.
std::mutex mergeLock;

bool mergeIntoFile (const juce::File& file, const TrackAnalysis& analysis, AnalysisWriter writer)
{
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;

    auto fresh = buildDocument (analysis);

    const std::lock_guard<std::mutex> serialised (mergeLock);
    if (file.exists())
    {
        auto existing = file.existsAsFile() ? parseUserXmlFile (file) : nullptr;
        if (existing != nullptr && existing->getTagName() == "audioAnalysis")
        {
            mergeAnalysisDocument (*existing, *fresh, writer);
            return replaceFile (file, documentText (*existing));
        }
        if (! keepAside (file))
            return false;   // never written over what could not be kept
    }
    return replaceFile (file, documentText (*fresh));
}

} // namespace

//==============================================================================

juce::File analysisFileFor (const juce::File& beatmarksFolder, const juce::String& trackPath)
{
    if (trackPath.isEmpty() || beatmarksFolder == juce::File())
        return {};

    const juce::File track = juce::File::isAbsolutePath (trackPath)
                           ? juce::File (trackPath)
                           : juce::File::getCurrentWorkingDirectory().getChildFile (trackPath);
    if (! track.existsAsFile())
        return {};

    juce::String name = trackPath.substring (trackPath.lastIndexOfChar ('/') + 1);
    const int dot = name.lastIndexOfChar ('.');
    if (dot > 0)
        name = name.substring (0, dot);

    return beatmarksFolder.getChildFile (name + "_" + juce::String (track.getSize()) + ".xml");
}

bool writeAnalysisFile (const juce::File& file, const TrackAnalysis& analysis)
{
    if (file == juce::File())
        return false;

    const juce::String text = documentText (*buildDocument (analysis));

    // The data folder normally exists already; a missing beatmarks folder is not worth
    // losing the analysis over.
    if (! file.getParentDirectory().createDirectory())
        return false;
    return replaceFile (file, text);
}

bool writeBatchForm (const juce::File& beatmarksFolder, const juce::String& trackPath,
                     std::int32_t numBeats, std::int32_t downbeatId, std::int32_t downbeatPos,
                     const BeatList* beats, float autogain, double tempo, int detectedKey)
{
    if (beats == nullptr)
        return false;

    const juce::File file = analysisFileFor (beatmarksFolder, trackPath);
    if (file == juce::File())
        return false;

    TrackAnalysis analysis;
    analysis.tempoTracker = tempo;
    analysis.tempoAverage = tempo;
    analysis.numBeats = numBeats;
    analysis.downbeatId = downbeatId;
    analysis.downbeatPos = downbeatPos;
    analysis.gridMode = 0;
    // The writer only reads the list; a non-owning pointer avoids copying it.
    analysis.beatList = std::shared_ptr<const BeatList> (std::shared_ptr<const BeatList>(), beats);
    analysis.autogain = floatAsWritten (autogain);
    if (musicalkey::isValid (detectedKey))
        analysis.detectedKey = detectedKey;
    return mergeIntoFile (file, analysis, AnalysisWriter::Batch);
}

bool writeDeckForm (const juce::File& beatmarksFolder, const juce::String& trackPath,
                    const TrackAnalysis& analysis)
{
    const juce::File file = analysisFileFor (beatmarksFolder, trackPath);
    if (file == juce::File())
        return false;

    if (analysis.cues.has_value())
        return mergeIntoFile (file, analysis, AnalysisWriter::Deck);

    TrackAnalysis full = analysis;
    full.cues.emplace();
    return mergeIntoFile (file, full, AnalysisWriter::Deck);
}

int gridMarkCount (int gridMode, int numBeats, double lengthFrames, double sampleRate, double tempo)
{
    if (gridMode == 0)
        return std::max (0, numBeats);

    if (tempo == 0.0)
        return 0;
    const double framesPerHalfBeat = sampleRate * 30.0 / tempo;
    if (framesPerHalfBeat == 0.0 || ! std::isfinite (framesPerHalfBeat))
        return 0;

    const double marks = std::round (lengthFrames / framesPerHalfBeat);
    if (! (marks > 0.0))   // also NaN
        return 0;
    return marks >= static_cast<double> (std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                            : static_cast<int> (marks);
}

std::optional<TrackAnalysisReadResult> readAnalysisFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    const std::unique_ptr<juce::XmlElement> root = parseUserXmlFile (file);
    if (root == nullptr || root->getTagName() != "audioAnalysis")
        return std::nullopt;

    const juce::XmlElement* bpm = firstChild (*root, "bpm");
    if (bpm == nullptr)
        return std::nullopt;

    TrackAnalysisReadResult result;
    TrackAnalysis& a = result.analysis;
    const TrackAnalysis defaults;

    forEachElement (*bpm, [&] (const juce::XmlElement& value)
    {
        result.hasTempoTracker |= readDouble (value, "tempo_tracker", defaults.tempoTracker, a.tempoTracker);
        result.hasTempoAverage |= readDouble (value, "tempo_average", defaults.tempoAverage, a.tempoAverage);
        result.hasNumBeats |= readInt (value, "num_beats", defaults.numBeats, a.numBeats);
        result.hasDownbeatId |= readInt (value, "downbeat_id", defaults.downbeatId, a.downbeatId);
        result.hasDownbeatPos |= readInt (value, "downbeat_pos", defaults.downbeatPos, a.downbeatPos);
        result.hasGridMode |= readByte (value, "grid_mode", a.gridMode);
    });

    // A negative count means no beats; a huge one is cut (see kMaxAnalysisBeats).
    a.numBeats = std::clamp (a.numBeats, 0, kMaxAnalysisBeats);

    if (const juce::XmlElement* grid = firstChild (*root, "beatgrid"))
    {
        // Entries whose ids the file does not give keep the marker defaults (frame 0,
        // 120 BPM): harmless values rather than garbage, should a file be incomplete.
        auto beats = std::make_shared<BeatList>();
        beats->markers.resize (static_cast<std::size_t> (a.numBeats));

        forEachElement (*grid, [&] (const juce::XmlElement& value)
        {
            std::int32_t id = 0;
            readInt (value, "id", 0, id);
            if (id < 0 || id >= a.numBeats)
                return;
            BeatMarker& marker = beats->markers[static_cast<std::size_t> (id)];
            marker = BeatMarker {};
            readInt (value, "pos", 0, marker.position);
            readDouble (value, "bpm", 120.0, marker.bpm);
            AnalysisBounds::apply (marker);
        });
        a.beatList = std::move (beats);
    }

    if (const juce::XmlElement* cues = firstChild (*root, "cues"))
    {
        TrackAnalysisCues& c = a.cues.emplace();

        if (const juce::XmlElement* list = firstChild (*cues, "cue_list"))
            forEachElement (*list, [&] (const juce::XmlElement& value)
            {
                std::int32_t id = 0;
                readInt (value, "id", 0, id);
                if (id < 0 || id >= Deck::kNumCues)
                    return;
                double position = Deck::kEmptyCue;
                readDouble (value, "pos", Deck::kEmptyCue, position);
                c.positions[static_cast<std::size_t> (id)] = position;
                result.hasCue[static_cast<std::size_t> (id)] = true;
            });

        forEachElement (*cues, [&] (const juce::XmlElement& value)
        {
            result.hasPhaseStart |= readDouble (value, "phase_sta", 0.0, c.phaseStart);
            result.hasTransportCueSelect |= readByte (value, "transport_cue_sel", c.transportCueSelect);
            result.hasTransportStart |= readByte (value, "transport_sta", c.transportStart);
        });
    }

    if (const juce::XmlElement* agg = firstChild (*root, "agg"))
        forEachElement (*agg, [&] (const juce::XmlElement& value)
        {
            if (value.getTagName() != "value" || ! value.hasAttribute ("autogain"))
                return;
            a.autogain = parseDouble (value.getStringAttribute ("autogain"), 1.0);
        });

    // Files from before key detection have no `key` section and read as they always did.
    if (const juce::XmlElement* key = firstChild (*root, "key"))
        forEachElement (*key, [&] (const juce::XmlElement& value)
        {
            if (value.getTagName() != "value" || ! value.hasAttribute ("detected"))
                return;
            const int parsed = musicalkey::parse (value.getStringAttribute ("detected").toStdString());
            if (musicalkey::isValid (parsed))
                a.detectedKey = parsed;
            else
                a.detectedKey.reset();
        });

    AnalysisBounds::apply (a);
    return result;
}

} // namespace pt
