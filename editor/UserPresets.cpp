// User presets: the presets folder, the preset file format and the editor's load,
// delete and save operations on it.
#include "editor/UserPresets.h"

#include "editor/KavoEditor.h"
#include "editor/StateValues.h"
#include "platform/AppDataFolder.h"
#include "platform/ChildFiles.h"
#include "platform/OutsideText.h"
#include "platform/RegularFile.h"
#include "render/LayoutShapes.h"

#include <algorithm>
#include <utility>

namespace kavo
{
namespace
{
constexpr int maxNestingDepth = 64;
// JUCE's JSON reader accumulates the digits of a number in an int64 before it looks
// for a fraction: 18 digits always fit, 19 may not.
constexpr int maxDigitRun = 18;
// Its floating-point reader accumulates an exponent in an int from the first digit
// that is not zero: 9 digits always fit, 10 may not.
constexpr int maxExponentDigits = 9;

// File names may take 255 bytes (ext4's NAME_MAX, and most other file systems'). A
// save writes a hidden temporary file first, whose name adds a dot, "_temp", up to
// eight hex digits and ".json" to the preset's, and a few bytes more should that
// name be taken already.
constexpr int maxFileNameBytes = 255;
constexpr int maxPresetFileStemBytes = maxFileNameBytes - 19 - 4;

// True when JUCE's JSON reader can take text without recursing too deep, reading
// past the end or overflowing. Strings are skipped as the reader skips them.
bool isSafeForJsonReader (const juce::String& text)
{
    int depth = 0;
    int digits = 0, exponentDigits = 0;
    bool countDigits = false, inExponent = false;
    juce::juce_wchar quote = 0;
    juce::juce_wchar previous = 0, beforePrevious = 0;

    for (auto p = text.getCharPointer();; beforePrevious = std::exchange (previous, *p), ++p)
    {
        const juce::juce_wchar c = *p;
        if (c == 0)
            return true;

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p[1] == 0)
                    return true;  // the reader stops at the end of a string as well
                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }
            continue;
        }

        if (juce::CharacterFunctions::isDigit (c))
        {
            // The integer part of a number is accumulated, and so is an exponent
            // from its first digit that is not zero; digits behind a point are
            // left to the floating-point reader.
            if (digits++ == 0)
            {
                inExponent = previous == 'e' || previous == 'E'
                             || ((previous == '-' || previous == '+') && (beforePrevious == 'e' || beforePrevious == 'E'));
                countDigits = ! (previous == '.' || previous == '+' || inExponent);
                exponentDigits = 0;
            }
            if (countDigits && digits > maxDigitRun)
                return false;
            if (inExponent && (exponentDigits > 0 || c != '0') && ++exponentDigits > maxExponentDigits)
                return false;
            continue;
        }
        digits = 0;

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNestingDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
        else if (c == '-' && ! (previous == 'e' || previous == 'E'))
        {
            // The reader takes the character after a sign as a digit, even the end.
            if (! juce::CharacterFunctions::isDigit (*(p + 1).findEndOfWhitespace()))
                return false;
        }
    }
}

// A member that is a number or text, or nothing: members of other types (null,
// true, arrays, objects) read as absent and take their defaults.
juce::var numberOrText (const juce::DynamicObject& object, const char* key)
{
    const juce::var& value = object.getProperty (key);
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isString())
        return value;
    return {};
}

int readInt (const juce::DynamicObject& object, const char* key, int fallback)
{
    const juce::var value = numberOrText (object, key);
    return value.isVoid() ? fallback : varToInt (value, fallback);
}

float readSetting (const juce::DynamicObject& object, const DisplaySetting& setting)
{
    const juce::var value = numberOrText (object, setting.property);
    return restoreDisplaySetting (value.isVoid() ? juce::var (setting.fallback) : value, setting.fallback);
}

// The file of the preset named name: the one listed under that name, or else the one
// a save under that name writes.
juce::File fileOfPresetName (const juce::File& folder, const juce::Array<juce::File>& listed, const juce::String& name)
{
    for (const auto& file : listed)
        if (file.getFileNameWithoutExtension() == name)
            return file;
    return presetFile (folder, name);
}

// The listed file that writing file would replace: the same file, or, where the file
// system ignores case and file exists, the listed one whose name differs in case
// only. An empty File when the write makes a new file.
juce::File listedFileReplacedBy (const juce::File& file, const juce::Array<juce::File>& listed)
{
    if (listed.contains (file))
        return file;
    if (file.exists())
        for (const auto& other : listed)
            if (other.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
                return other;
    return {};
}

// A save under name may replace the preset listed under that very name. A name that
// its file name shortens (characters a file name cannot hold, or the length cut) is
// never listed as itself: its file, listed under the shorter name, is its own only
// while name is the preset on screen (a save under name put it there) and no file is
// listed under name. Any other listed name, even one that differs in case only, is
// another preset.
bool isTheSameName (const juce::String& name, const juce::File& file, const juce::File& replaced,
                    const juce::String& nameOnScreen, const juce::Array<juce::File>& listed)
{
    if (replaced.getFileNameWithoutExtension() == name)
        return true;
    return name == nameOnScreen && file.getFileNameWithoutExtension() != name
           && fileOfPresetName (file.getParentDirectory(), listed, name) == replaced;
}
} // namespace

juce::File presetsFolder()
{
    const juce::File appData = userAppDataFolder();
    if (appData == juce::File())
        return {};
    const juce::File folder = appData.getChildFile ("Tavorine").getChildFile ("KAVO").getChildFile ("presets");
    folder.createDirectory();
    return folder;
}

juce::File presetFile (const juce::File& folder, const juce::String& name)
{
    // Without a folder the path would start at the root.
    if (folder == juce::File())
        return {};

    // The legal name holds no separator, so appending it to the folder's path names
    // a direct child. getChildFile would take a name starting with "~" as a path of
    // its own. A name of wide characters is cut further, on a character boundary, so
    // that its file's name and its temporary file's name fit the file system.
    juce::String stem = juce::File::createLegalFileName (name);
    while (stem.getNumBytesAsUTF8() > (size_t) maxPresetFileStemBytes)
        stem = stem.dropLastCharacters (1);
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + stem + ".json");
}

juce::Array<juce::File> listPresetFiles (const juce::File& folder)
{
    juce::Array<juce::File> files = findChildFilesWithUtf8Names (folder, "*.json");
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileNameWithoutExtension().compareIgnoreCase (b.getFileNameWithoutExtension()) < 0; });
    return files;
}

juce::StringArray presetNames (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& file : files)
        names.add (file.getFileNameWithoutExtension());
    return names;
}

std::optional<PresetValues> parsePreset (const juce::String& text)
{
    if (! isSafeForJsonReader (text))
        return std::nullopt;

    const juce::var parsed = juce::JSON::parse (text);
    const juce::DynamicObject* object = parsed.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    PresetValues values;
    values.layout = juce::jlimit (0, numLayoutShapes - 1, readInt (*object, "layout", 0));

    // Only the ids the shape shows are kept, so a long list costs nothing more.
    const size_t count = (size_t) layoutShapes[values.layout].count;
    if (const juce::Array<juce::var>* ids = object->getProperty ("tiles").getArray())
        for (int i = 0; i < ids->size() && values.tiles.size() < count; ++i)
            values.tiles.push_back (varToInt (ids->getReference (i), 0));
    values.tiles.resize (count, 1);

    values.glow = readSetting (*object, glowSetting);
    values.speed = readSetting (*object, speedSetting);
    values.sensitivity = readSetting (*object, sensitivitySetting);
    values.lineWeight = readSetting (*object, lineWeightSetting);
    values.stars = readSetting (*object, starsSetting);
    values.palette = readInt (*object, "palette", 0);
    return values;
}

std::optional<PresetValues> readPresetFile (const juce::File& file)
{
    // Regular files only: a named pipe would block the message thread until
    // something writes into it.
    const auto bytes = readRegularFile (file, (size_t) maxPresetFileBytes);
    if (! bytes)
        return std::nullopt;
    const auto text = outsideText (static_cast<const char*> (bytes->getData()), bytes->getSize());
    if (! text)
        return std::nullopt;
    return parsePreset (*text);
}

juce::String presetText (const PresetValues& values)
{
    juce::Array<juce::var> ids;
    for (int id : values.tiles)
        ids.add (id);

    auto* object = new juce::DynamicObject();
    const juce::var root (object);
    object->setProperty ("layout", values.layout);
    object->setProperty ("palette", values.palette);
    object->setProperty ("tiles", ids);
    object->setProperty (glowSetting.property, (double) values.glow);
    object->setProperty (speedSetting.property, (double) values.speed);
    object->setProperty (sensitivitySetting.property, (double) values.sensitivity);
    object->setProperty (lineWeightSetting.property, (double) values.lineWeight);
    object->setProperty (starsSetting.property, (double) values.stars);
    return juce::JSON::toString (root, false, 15);
}

bool replaceWithPresetText (const juce::File& file, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, "\r\n");

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen() || ! out.write (bytes.getData(), bytes.getDataSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // A short write (a full disk, a size limit) is not always reported as an error.
    if (temporary.getFile().getSize() != (juce::int64) bytes.getDataSize())
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

void savePreset (KavoEditor* editor, const juce::String& name)
{
    if (editor == nullptr)
        return;

    const juce::File folder = presetsFolder();
    const juce::File file = presetFile (folder, name);
    const juce::Array<juce::File> listed = listPresetFiles (folder);
    const juce::File replaced = listedFileReplacedBy (file, listed);
    if (replaced != juce::File() && ! isTheSameName (name, file, replaced, editor->presetName, listed))
    {
        editor->showStatus ("could not save " + name + ": it would replace " + replaced.getFileNameWithoutExtension(), 3.0);
        return;
    }

    PresetValues values;
    values.layout = editor->canvas.layoutShape.load();
    values.palette = editor->canvas.paletteIndex.load();
    values.tiles = editor->tiles;
    values.glow = editor->canvas.glow.load();
    values.speed = editor->canvas.speed.load();
    values.sensitivity = editor->canvas.sensitivity.load();
    values.lineWeight = editor->canvas.lineWeight.load();
    values.stars = editor->canvas.stars.load();

    const bool saved = file != juce::File() && replaceWithPresetText (file, presetText (values));

    // Only a preset that was written becomes the one on screen.
    if (saved)
    {
        editor->presetName = name;
        editor->saveSettings();
    }
    editor->showStatus ((saved ? "saved " : "could not save ") + name, 3.0);
}

} // namespace kavo

juce::StringArray KavoEditor::listPresets() const
{
    return kavo::presetNames (kavo::listPresetFiles (kavo::presetsFolder()));
}

bool KavoEditor::loadPreset (const juce::File& file)
{
    const auto values = kavo::readPresetFile (file);
    if (! values)
        return false;

    canvas.layoutShape.exchange (values->layout);
    tiles = values->tiles;
    canvas.glow.exchange (values->glow);
    canvas.speed.exchange (values->speed);
    canvas.sensitivity.exchange (values->sensitivity);
    canvas.lineWeight.exchange (values->lineWeight);
    canvas.stars.exchange (values->stars);
    setPalette (values->palette);
    canvas.setTiles (tiles);
    presetName = file.getFileNameWithoutExtension();
    saveSettings();
    repaint();
    return true;
}

void KavoEditor::deletePreset (const juce::File& file)
{
    // The preset on screen is gone when its file was the one deleted.
    const juce::File folder = file.getParentDirectory();
    const bool onScreen = kavo::fileOfPresetName (folder, kavo::listPresetFiles (folder), presetName) == file;

    // Only preset files are deleted: a folder of that name is left alone.
    const bool deleted = ! file.isDirectory() && file.deleteFile();

    if (onScreen)
    {
        presetName = "custom";
        saveSettings();
    }
    showStatus ((deleted ? "deleted " : "could not delete ") + file.getFileNameWithoutExtension(), 3.0);
}
