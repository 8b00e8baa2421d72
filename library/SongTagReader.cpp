/*
 * Fills a SongRecord from one music file with TagLib: first the common tag and the audio
 * properties, then, depending on the concrete file class, the format name, tempo, star rating and
 * rate flag. Common-tag fields only go into columns that are still empty, so a value already in
 * the record, or one set earlier in the same call, is kept over later sources. Tempo and rating
 * are gathered into locals and written once at the end, so a file with neither leaves those
 * columns as they were. Any exception from TagLib makes the call return false.
 */
#include "library/SongTagReader.h"

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tag.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>


namespace pt
{

namespace
{
    juce::String toJuce (const TagLib::String& s)
    {
        // toCString(true) gives UTF-8 bytes, so decoding them as UTF-8 keeps non-ASCII titles and
        // names intact.
        return juce::String::fromUTF8 (s.toCString (true));
    }

    juce::String number (unsigned int n)
    {
        // TagLib reports a missing year or track as 0; it becomes empty text so the column reads
        // as not known rather than 0.
        return n == 0 ? juce::String() : juce::String (n);
    }

    /** The common tag's fields, where the record has none yet. */
    void fillCommonTag (const TagLib::Tag* tag, SongRecord& r)
    {
        // A file with no common tag passes null, and nothing is filled.
        if (tag == nullptr)
            return;
        const auto fill = [&r] (SongColumn c, const juce::String& value)
        {
            // Only empty columns are filled, so for a WAV the INFO chunk, read second, fills just
            // what the ID3v2 tag left empty.
            if (r[c].isEmpty())
                r[c] = value;
        };
        fill (SongColumn::title, toJuce (tag->title()));
        fill (SongColumn::artist, toJuce (tag->artist()));
        fill (SongColumn::album, toJuce (tag->album()));
        fill (SongColumn::comment, toJuce (tag->comment()));
        fill (SongColumn::genre, toJuce (tag->genre()));
        fill (SongColumn::year, number (tag->year()));
        fill (SongColumn::tracknum, number (tag->track()));
    }

    /** The first field's text when present. */
    juce::String xiphField (const TagLib::Ogg::XiphComment* comment, const char* key)
    {
        // A missing comment or key gives empty text; when a field has several values, only the
        // first is used.
        if (comment == nullptr || ! comment->contains (key))
            return {};
        const auto& values = comment->fieldListMap()[key];
        return values.isEmpty() ? juce::String() : toJuce (values.front());
    }

    juce::String id3Frame (const TagLib::ID3v2::Tag* tag, const char* id)
    {
        if (tag == nullptr)
            return {};
        // An absent frame id gives an empty list and so empty text; when there are several frames,
        // only the first is read.
        const auto& frames = tag->frameListMap()[id];
        return frames.isEmpty() ? juce::String() : toJuce (frames.front()->toString());
    }

    // Returns -1 when there is no tag or no frame that is a popularimeter frame, so the caller can
    // tell "no rating" apart from a rating of 0 stars.
    int id3Rating (const TagLib::ID3v2::Tag* tag)
    {
        if (tag == nullptr)
            return -1;
        const auto& frames = tag->frameListMap()["POPM"];
        for (auto* frame : frames)
            if (const auto* popm = dynamic_cast<const TagLib::ID3v2::PopularimeterFrame*> (frame))
                return starsFromPopularimeter (popm->rating());
        return -1;
    }

    /** Xing (variable rate) or VBRI header in the first MPEG frame. "Info" is the same
        header written for a constant rate. Read through TagLib's open file. */
    bool mpegHasVbrHeader (TagLib::MPEG::File& mp3)
    {
        // A negative offset means TagLib found no MPEG frame; the file then counts as constant
        // rate.
        const long firstFrame = mp3.firstFrameOffset();
        if (firstFrame < 0)
            return false;
        mp3.seek (firstFrame);
        // Searches the first 256 bytes from the frame start; a header reading "Info" matches
        // neither text and so counts as constant rate.
        const auto frame = mp3.readBlock (256);
        return frame.find ("Xing") >= 0 || frame.find ("VBRI") >= 0;
    }

    /** A tempo text as the number the column stores ("128", "127.5"); empty if none. */
    juce::String tempoText (const juce::String& text)
    {
        // getDoubleValue gives 0 for text without a number, so that text and any tempo of zero or
        // below both come out empty; for example " 127.50 " becomes 127.5.
        const auto t = text.trim();
        const double bpm = t.getDoubleValue();
        return bpm > 0.0 ? juce::String (bpm) : juce::String();
    }
} // namespace

int starsFromPopularimeter (int b) noexcept
{
    // For example, a byte of 196 is at least 192 and below 230, so it gives 4 stars; a negative
    // byte counts as 0.
    if (b <= 0)   return 0;
    if (b < 64)   return 1;
    if (b < 128)  return 2;
    if (b < 192)  return 3;
    if (b < 230)  return 4;
    return 5;
}

bool readSongTags (const juce::File& file, SongRecord& r)
{
    try
    {
        // A null reference means TagLib could not open or recognise the file; the record is
        // returned untouched.
        TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), true, TagLib::AudioProperties::Average);
        if (ref.isNull())
            return false;

        fillCommonTag (ref.tag(), r);
        // Audio properties overwrite their columns, unlike the common tag.
        if (const auto* p = ref.audioProperties())
        {
            r[SongColumn::bitrate] = juce::String (p->bitrate());
            r[SongColumn::samplerate] = juce::String (p->sampleRate());
            r[SongColumn::channels] = juce::String (p->channels());
            r[SongColumn::duration] = juce::String (p->lengthInSeconds());
        }

        juce::String bpm, format;
        // -1 marks "no rating found"; only a value of 0 or more reaches the rating column.
        int stars = -1;
        bool vbr = false;
        auto* f = ref.file();
        // The first matching file class decides the format, the tempo source and the rate flag; a
        // class not listed here leaves format empty and vbr at 0.
        if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*> (f))
        {
            format = "MP3";
            const auto* id3 = mp3->hasID3v2Tag() ? mp3->ID3v2Tag() : nullptr;
            bpm = id3Frame (id3, "TBPM");
            stars = id3Rating (id3);
            vbr = mpegHasVbrHeader (*mp3);
        }
        else if (auto* ogg = dynamic_cast<TagLib::Ogg::Vorbis::File*> (f))
        {
            format = "Ogg Vorbis";
            bpm = xiphField (ogg->tag(), "BPM");
            // Vorbis and Opus are always marked variable rate, without reading any header.
            vbr = true;
        }
        else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*> (f))
        {
            format = "Ogg Opus";
            bpm = xiphField (opus->tag(), "BPM");
            vbr = true;
        }
        else if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (f))
        {
            format = "FLAC";
            bpm = xiphField (flac->hasXiphComment() ? flac->xiphComment() : nullptr, "BPM");
            const auto* id3 = flac->hasID3v2Tag() ? flac->ID3v2Tag() : nullptr;
            // The Xiph comment's BPM is preferred and the ID3v2 TBPM is read only when it gave
            // nothing, while the rating always comes from ID3v2.
            if (bpm.isEmpty())
                bpm = id3Frame (id3, "TBPM");
            stars = id3Rating (id3);
        }
        else if (auto* asf = dynamic_cast<TagLib::ASF::File*> (f))
        {
            format = "WMA";
            if (auto* tag = asf->tag(); tag != nullptr && tag->contains ("WM/BeatsPerMinute"))
            {
                const auto list = tag->attribute ("WM/BeatsPerMinute");
                if (! list.isEmpty())
                    bpm = toJuce (list.front().toString());
            }
        }
        else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (f))
        {
            const auto* props = mp4->audioProperties();
            // The format is ALAC when the properties report that codec; anything else, including
            // missing properties, is named AAC.
            format = props != nullptr && props->codec() == TagLib::MP4::Properties::ALAC ? "ALAC" : "AAC";
            if (auto* tag = mp4->tag(); tag != nullptr && tag->contains ("tmpo"))
                if (const int t = tag->item ("tmpo").toInt(); t > 0)
                    bpm = juce::String (t);
        }
        else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (f))
        {
            format = "WAV";
            // A WAV's common tag is its ID3v2 tag only; most writers use the INFO chunk.
            if (wav->hasInfoTag())
                fillCommonTag (wav->InfoTag(), r);
            const auto* id3 = wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
            bpm = id3Frame (id3, "TBPM");
            stars = id3Rating (id3);
        }
        else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (f))
        {
            format = "AIFF";
            // An AIFF's tag() is its ID3v2 tag; it is used only when one is present.
            const auto* id3 = aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
            bpm = id3Frame (id3, "TBPM");
            stars = id3Rating (id3);
        }

        // format and vbr are written every time, even as empty text and "0"; tempo and rating are
        // written only when found, so earlier values survive.
        r[SongColumn::format] = format;
        r[SongColumn::vbr] = vbr ? "1" : "0";
        if (const auto t = tempoText (bpm); t.isNotEmpty())
            r[SongColumn::bpm] = t;
        if (stars >= 0)
            r[SongColumn::rating] = juce::String (stars);
        return true;
    }
    catch (...)
    {
        return false;   // a file that makes the tag library fail has no tags
    }
}

} // namespace pt
