// JUCE's XML parser as KAVO compiles it (app/patches/juce_xml_nesting_depth.patch and
// juce_xml_no_external_files.patch): settings files, iXML metadata and every other
// document are read by recursion, and a document nested beyond a bound fails to parse
// instead of overflowing the stack; no file that a document names is read.

#include "support/PromptAnswer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <string>

#include <sys/stat.h>

namespace
{
// The bound the patch sets: the outermost element counts as the first level.
constexpr int maxDepth = 128;

std::string repeated (const std::string& part, int times)
{
    std::string s;
    s.reserve (part.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        s += part;
    return s;
}

std::string nested (int depth)
{
    return repeated ("<a>", depth) + repeated ("</a>", depth);
}

// The depth of the first branch of elements (text elements are not counted).
int depthOf (const juce::XmlElement& element)
{
    int depth = 0;
    for (const juce::XmlElement* e = &element; e != nullptr;)
    {
        ++depth;
        const juce::XmlElement* next = nullptr;
        for (const auto* child : e->getChildIterator())
            if (! child->isTextElement())
            {
                next = child;
                break;
            }
        e = next;
    }
    return depth;
}

struct Parsed
{
    std::unique_ptr<juce::XmlElement> element;
    juce::String error;
};

// Parses the text, or the file, on a thread of its own; a parse that has not finished
// within a minute ends the test program.
template <typename Source>
Parsed parseOnAThread (const Source& source)
{
    return kavo::test::answerWithinAMinute ([&] {
        juce::XmlDocument document (source);
        Parsed parsed;
        parsed.element = document.getDocumentElement();
        parsed.error = document.getLastParseError();
        return parsed;
    }, "the parse");
}

Parsed parse (const std::string& text)
{
    return parseOnAThread (juce::String::fromUTF8 (text.data(), (int) text.size()));
}
} // namespace

// Nested 100,000 deep, a document overflowed the stack (a KAVO.settings file so nested
// stopped the standalone program at every start).
TEST (XmlDocument, DocumentsNestedBeyondTheBoundFailToParse)
{
    struct Case
    {
        const char* label;
        std::string text;
        int depth;  // of the parsed document, 0 when it fails to parse
    };
    const Case cases[] = {
        { "at the bound", nested (maxDepth), maxDepth },
        { "with attributes, text and an empty element at the bound",
          repeated ("<a x=\"1\">t", maxDepth - 1) + "<b/>" + repeated ("</a>", maxDepth - 1), maxDepth },
        { "one level deeper", nested (maxDepth + 1), 0 },
        { "100,000 deep", nested (100000), 0 },
        { "100,000 deep and never closed", repeated ("<a>", 100000), 0 },
        { "the bound reached inside a second child",
          "<root><first/><second>" + nested (maxDepth - 1) + "</second></root>", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const Parsed parsed = parse (c.text);
        if (c.depth == 0)
        {
            EXPECT_EQ (parsed.element, nullptr);
            EXPECT_TRUE (parsed.error.isNotEmpty());
            continue;
        }
        ASSERT_NE (parsed.element, nullptr) << parsed.error;
        EXPECT_EQ (depthOf (*parsed.element), c.depth);
        EXPECT_TRUE (parsed.error.isEmpty()) << parsed.error;
    }
}

// Entities of a document's DTD are expanded by recursion too, and JUCE looks for the
// name of an entity inside another one from a place that depends on where that one
// stands in the DTD: here the first found its own name and recursed until the stack
// overflowed, and the second found an empty name in front of its '&' and went round
// that '&' for ever.
TEST (XmlDocument, EntitiesExpandingWithoutEndFailToParse)
{
    const std::pair<const char*, std::string> cases[] = {
        { "an entity that refers to itself", "<!DOCTYPE d [<!ENTITY a \"&xa;\">]><d>&a;</d>" },
        { "an entity whose expansion never ends", "<!DOCTYPE d [<!ENTITY a \"xx;&\">]><d>&a;</d>" },
    };
    for (const auto& [label, text] : cases)
    {
        SCOPED_TRACE (label);
        const Parsed parsed = parse (text);
        EXPECT_EQ (parsed.element, nullptr);
        EXPECT_TRUE (parsed.error.isNotEmpty());
    }
}

// What real documents hold reads as before: attributes, text, CDATA, comments, the
// predefined and numeric entities, and an entity of a DTD.
TEST (XmlDocument, HonestDocumentsParseAsBefore)
{
    const Parsed parsed = parse ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE PROPERTIES [<!ENTITY who \"world\">]>\n"
                                 "<PROPERTIES>\n"
                                 "  <!-- a comment -->\n"
                                 "  <VALUE name=\"a &amp; b\" val=\"&#x41;&#66;\"/>\n"
                                 "  <TEXT>hello &who;</TEXT>\n"
                                 "  <DATA><![CDATA[<raw>]]></DATA>\n"
                                 "</PROPERTIES>\n");
    ASSERT_NE (parsed.element, nullptr) << parsed.error;
    EXPECT_TRUE (parsed.error.isEmpty()) << parsed.error;
    EXPECT_EQ (parsed.element->getTagName(), "PROPERTIES");
    EXPECT_EQ (parsed.element->getNumChildElements(), 3);
    const auto* value = parsed.element->getChildByName ("VALUE");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getStringAttribute ("name"), "a & b");
    EXPECT_EQ (value->getStringAttribute ("val"), "AB");
    EXPECT_EQ (parsed.element->getChildByName ("TEXT")->getAllSubText(), "hello world");
    EXPECT_EQ (parsed.element->getChildByName ("DATA")->getAllSubText(), "<raw>");
}

// A document read from a file names the files of its external DTD and entities
// itself: reading them let a settings file hold the program on a named pipe, read a
// device until memory ran out, or take in another file. None is read; an entity
// defined only there stays unexpanded, and the rest of the document reads as ever.
TEST (XmlDocument, FilesThatADocumentNamesAreNotRead)
{
    const juce::File folder = juce::File::createTempFile ("xml");
    ASSERT_TRUE (folder.createDirectory());
    const juce::File other = folder.getChildFile ("other.dtd");
    ASSERT_TRUE (other.replaceWithText ("<!ENTITY secret \"read from another file\">"));
    const juce::File pipe = folder.getChildFile ("pipe.dtd");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    const std::pair<const char*, juce::String> cases[] = {
        { "a DTD in another file", "<!DOCTYPE PROPERTIES SYSTEM \"" + other.getFullPathName() + "\">" },
        { "a parameter entity in another file",
          "<!DOCTYPE PROPERTIES [<!ENTITY % other SYSTEM \"" + other.getFullPathName() + "\"> %other;]>" },
        { "a DTD on a named pipe", "<!DOCTYPE PROPERTIES SYSTEM \"" + pipe.getFullPathName() + "\">" },
    };
    for (const auto& [label, doctype] : cases)
    {
        SCOPED_TRACE (label);
        const juce::File document = folder.getChildFile ("KAVO.settings");
        ASSERT_TRUE (document.replaceWithText (doctype + "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><TEXT>&secret;</TEXT></PROPERTIES>"));
        const Parsed parsed = parseOnAThread (document);
        ASSERT_NE (parsed.element, nullptr) << parsed.error;
        EXPECT_EQ (parsed.element->getChildByName ("VALUE")->getStringAttribute ("val"), "1");
        EXPECT_FALSE (parsed.element->getChildByName ("TEXT")->getAllSubText().contains ("another file"));
    }
    folder.deleteRecursively();
}
