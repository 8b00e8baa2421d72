#include "deck/TagReader.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace pt
{

std::string titleFromFileName (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    std::string name = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto dot = name.find_last_of ('.');
    if (dot != std::string::npos && dot > 0)
        name.erase (dot);
    return name;
}

TrackTags readTags (const std::string& path) noexcept
{
    TrackTags tags;
    try
    {
        // Audio properties are not needed, and reading them would scan much of the file.
        const TagLib::FileRef file (path.c_str(), false);
        if (! file.isNull() && file.tag() != nullptr)
        {
            const TagLib::Tag& tag = *file.tag();
            tags.title = tag.title().to8Bit (true);
            tags.artist = tag.artist().to8Bit (true);
            tags.album = tag.album().to8Bit (true);
        }
    }
    catch (...)
    {
        tags = {};  // a file that makes the tag library fail has no tags
    }

    try
    {
        if (tags.title.empty())
            tags.title = titleFromFileName (path);
    }
    catch (...)
    {
        // Only an allocation failure gets here; the load goes on without a title.
    }
    return tags;
}

} // namespace pt
