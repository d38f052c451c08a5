#include "zelk/common/rtf.h"

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace zelk::common {
namespace {

// The converter's HTML with the frame and the paragraph margins taken out, so that the cases
// below show only what each one is about.
std::string body(std::string html)
{
    const std::string head = "<html><body>\n", tail = "</body></html>\n";
    if (html.starts_with(head) && html.ends_with(tail))
        html = html.substr(head.size(), html.size() - head.size() - tail.size());
    std::string out;
    const std::string margins = " style=\"margin-top:0px; margin-bottom:0px;\"";
    for (std::size_t i = 0; i < html.size();) {
        if (html.compare(i, margins.size(), margins) == 0) {
            i += margins.size();
        } else {
            if (html[i] != '\n')
                out += html[i];
            ++i;
        }
    }
    return out;
}

// Every tag the converter opens is closed, in order: spans inside paragraphs, nothing nested.
bool wellFormed(const std::string& html)
{
    bool inP = false, inSpan = false;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const std::string_view tag = std::string_view(html).substr(at);
        if (tag.starts_with("<p")) {
            if (inP)
                return false;
            inP = true;
        } else if (tag.starts_with("</p>")) {
            if (!inP || inSpan)
                return false;
            inP = false;
        } else if (tag.starts_with("<span")) {
            if (!inP || inSpan)
                return false;
            inSpan = true;
        } else if (tag.starts_with("</span>")) {
            if (!inSpan)
                return false;
            inSpan = false;
        } else if (tag.starts_with("<br>")) {
            if (!inP)
                return false;
        } else if (!tag.starts_with("<html>") && !tag.starts_with("<body>") && !tag.starts_with("</body>") &&
                   !tag.starts_with("</html>")) {
            return false;  // a '<' that came from the text unescaped
        }
    }
    return !inP && !inSpan;
}

struct Case {
    const char* rtf;
    const char* html;  // as body() shows it
};

// Control words and their meaning from the published Rich Text Format specification 1.9.1;
// code points from the windows-1251 mapping table and the Unicode charts.
TEST(Rtf, ConvertsTheSubsetEditorsWrite)
{
    const Case cases[] = {
        // Paragraphs, empty ones keep their line; a last paragraph without \par still shows.
        {R"({\rtf1 Hello\par})", "<p>Hello</p>"},
        {R"({\rtf1 a\par\par b\par})", "<p>a</p><p>&nbsp;</p><p>b</p>"},
        {R"({\rtf1 a\par b})", "<p>a</p><p>b</p>"},
        {R"({\rtf1 a\line b})", "<p>a<br>b</p>"},
        {"{\\rtf1 a\\\nb}", "<p>a</p><p>b</p>"},  // a backslash before a line end is \par
        {"{\\rtf1 a\r\nb}", "<p>ab</p>"},         // line ends of the file are no text
        // Character formats on and off, and groups that restore them.
        {R"({\rtf1 a \b bold\b0  c})", R"(<p>a <span style="font-weight:bold">bold</span> c</p>)"},
        {R"({\rtf1\i\ul x\ulnone y\i0 z})", R"(<p><span style="font-style:italic; text-decoration:underline">x</span>)"
                                            R"(<span style="font-style:italic">y</span>z</p>)"},
        {R"({\rtf1\ul x\ul0 y\uldb z\ulc5 w})",
         R"(<p><span style="text-decoration:underline">x</span>y<span style="text-decoration:underline">zw</span></p>)"},
        {R"({\rtf1\strike\ul s})", R"(<p><span style="text-decoration:underline line-through">s</span></p>)"},
        {R"({\rtf1 a{\b b{\i c}d}e})",
         R"(<p>a<span style="font-weight:bold">b</span><span style="font-weight:bold; font-style:italic">c</span>)"
         R"(<span style="font-weight:bold">d</span>e</p>)"},
        {R"({\rtf1\b\fs30 a\plain b})", R"(<p><span style="font-weight:bold; font-size:15pt">a</span>b</p>)"},
        {R"({\rtf1\b1 a\b0\b b})", R"(<p><span style="font-weight:bold">ab</span></p>)"},
        // Sizes in half-points; \fs alone is 12 pt.
        {R"({\rtf1\fs28 x\fs21 y\fs z})",
         R"(<p><span style="font-size:14pt">x</span><span style="font-size:10.5pt">y</span>)"
         R"(<span style="font-size:12pt">z</span></p>)"},
        // Colours: entry 0 of the table and entries it lacks are the view's own colour.
        {R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green128\blue255;}\cf1 r\cf2 b\cf0 n\cf9 q})",
         R"(<p><span style="color:#ff0000">r</span><span style="color:#0080ff">b</span>nq</p>)"},
        {R"({\rtf1{\colortbl\red1\green2\blue3;}\cf0 x\cf1 y})", R"(<p><span style="color:#010203">x</span>y</p>)"},
        // Unicode characters with their fallback skipped; \uc is part of the group.
        {R"({\rtf1\u1055?\u1088?\u8364?})", "<p>Пр€</p>"},
        {R"({\rtf1\uc2\u1071\'df\'df!})", "<p>Я!</p>"},
        {R"({\rtf1\uc0\u1071 X})", "<p>ЯX</p>"},
        {R"({\rtf1{\uc0\u1071}\u1071?})", "<p>ЯЯ</p>"},
        {R"({\rtf1\u1071{x}})", "<p>Яx</p>"},                        // a brace ends the fallback
        {R"({\rtf1\u-10179?\u-8704?})", "<p>\xF0\x9F\x98\x80</p>"},  // U+1F600 as a surrogate pair
        {R"({\rtf1\u-3913?})", "<p>\xEF\x82\xB7</p>"},               // negative: 65536 - 3913 = U+F0B7
        // windows-1251 escapes and 8-bit text.
        {R"({\rtf1\'cf\'f0\'e8\'e2\'e5\'f2 \'b9\'a8})", "<p>Привет №Ё</p>"},
        {"{\\rtf1 \xc4\xe0}", "<p>Да</p>"},
        // Tabs, blanks that HTML would fold, escaped and special characters.
        {R"({\rtf1 a\tab b})", "<p>a&nbsp;&nbsp;&nbsp;&nbsp;b</p>"},
        {R"({\rtf1 a  b})", "<p>a &nbsp;b</p>"},
        {R"({\rtf1  x})", "<p>&nbsp;x</p>"},
        {R"({\rtf1 \\\{\}})", R"(<p>\{}</p>)"},
        {R"({\rtf1 <a href="x">&amp;</a>})", R"(<p>&lt;a href="x"&gt;&amp;amp;&lt;/a&gt;</p>)"},
        {R"({\rtf1 a\~b\_c\-d\emdash\bullet\lquote q\rquote})", "<p>a&nbsp;b-cd—•‘q’</p>"},
        // Paragraph alignment until \pard.
        {R"({\rtf1\qc c\par r\par\pard l\par\qj j})",
         R"(<p align="center">c</p><p align="center">r</p><p>l</p><p align="justify">j</p>)"},
        // Spacing and indents in twips, shown as 96 dpi pixels; \pard drops them.
        {R"({\rtf1\sb300\sa150\li720\fi-360 x\par y\par\pard z})",
         R"(<p style="margin-top:20px; margin-bottom:10px; margin-left:48px; text-indent:-24px;">x</p>)"
         R"(<p style="margin-top:20px; margin-bottom:10px; margin-left:48px; text-indent:-24px;">y</p><p>z</p>)"},
        // Destinations that are no text, and unknown control words.
        {R"({\rtf1\ansi\ansicpg1251\deff0{\fonttbl{\f0\fcharset204 Arial;}}{\stylesheet{\s0 Normal;}})"
         R"({\info{\title T}{\author A}}{\*\generator Riched20 10.0;}{\pict\wmetafile8 0102}\viewkind4 x})",
         "<p>x</p>"},
        {R"({\rtf1{\field{\*\fldinst HYPERLINK "u"}{\fldrslt link}}})", "<p>link</p>"},
        {R"({\rtf1{\*\unknowndest {nested} text}shown})", "<p>shown</p>"},
        {R"({\rtf1 a\fonttbl b})", "<p>ab</p>"},  // a destination word inside the text is ignored
        {R"({\rtf1{\pntext\'b7\tab}item})", "<p>·&nbsp;&nbsp;&nbsp;&nbsp;item</p>"},  // list text shows
        // Binary data may hold braces.
        {R"({\rtf1 a{\pict\bin3 }{}}b})", "<p>ab</p>"},
        // The document ends with its outermost group.
        {R"({\rtf1 a}trailing)", "<p>a</p>"},
        {R"({\rtf1 })", ""},
    };
    for (const auto& c : cases) {
        const RtfHtml r = rtfToHtml(c.rtf);
        EXPECT_EQ(body(r.html), c.html) << c.rtf;
        EXPECT_TRUE(r.isRtf) << c.rtf;
        EXPECT_TRUE(r.complete) << c.rtf;
        EXPECT_TRUE(wellFormed(r.html)) << c.rtf;
    }
}

TEST(Rtf, TextThatIsNoRichTextShowsAsPlainParagraphs)
{
    const Case cases[] = {
        {"plain <text> & more\nline two\n", "<p>plain &lt;text&gt; &amp; more</p><p>line two</p>"},
        {"a\r\n\r\nb", "<p>a</p><p>&nbsp;</p><p>b</p>"},
        {"\xcf\xf0\xe8", "<p>При</p>"},  // not UTF-8: windows-1251
        {"Пр", "<p>Пр</p>"},
        {" {\\rt", "<p>&nbsp;{\\rt</p>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const RtfHtml r = rtfToHtml(c.rtf);
        EXPECT_EQ(body(r.html), c.html) << c.rtf;
        EXPECT_FALSE(r.isRtf) << c.rtf;
        EXPECT_TRUE(wellFormed(r.html)) << c.rtf;
    }
}

std::string repeat(std::string_view s, std::size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(Rtf, HostileInputGivesBoundedBestEffortOutput)
{
    struct Bad {
        std::string rtf;
        std::string html;  // as body() shows it; "*" when only the bounds are checked
        bool complete;
        const char* why;
    };
    const Bad cases[] = {
        {"{\\rtf1 " + repeat("{", 100000) + "x" + repeat("}", 100000) + "y}", "<p>y</p>", false,
         "groups beyond the depth bound are dropped, not recursed into"},
        {"{\\rtf1 " + repeat("{", kRtfMaxDepth - 1) + "x" + repeat("}", kRtfMaxDepth - 1) + "}", "<p>x</p>", true,
         "nesting up to the bound is kept"},
        {"{\\rtf1 " + repeat("{", 50000), "", false, "groups never closed"},
        {"{\\rtf1 a}}}}}b", "<p>a</p>", true, "braces after the end close nothing"},
        {"{\\rtf1 a\\'4", "<p>a</p>", false, "hex escape cut by the end"},
        {"{\\rtf1 a\\'", "<p>a</p>", false, "hex escape without digits at the end"},
        {"{\\rtf1 a\\'zzb}", "<p>azzb</p>", true, "not hex: the escape is dropped"},
        {"{\\rtf1 a\\'4zb}", "<p>azb</p>", true, "one hex digit: dropped with the escape"},
        {"{\\rtf1 a\\", "<p>a</p>", false, "a backslash at the very end"},
        {"{\\rtf1\\fs99999999999999999999999 x}", "<p><span style=\"font-size:500pt\">x</span></p>", true,
         "size saturates and is bounded"},
        {"{\\rtf1\\li99999999999\\fi-99999999999\\sa-5 x}",
         "<p style=\"margin-top:0px; margin-bottom:0px; margin-left:1333px; text-indent:-1333px;\">x</p>", true,
         "indents bounded"},
        {"{\\rtf1\\fs-5 x}", "<p><span style=\"font-size:1pt\">x</span></p>", true, "negative size"},
        {"{\\rtf1{\\colortbl;\\red99999999999\\green-7\\blue256;}\\cf1 x\\cf99999999999 y\\cf-3 z}",
         "<p><span style=\"color:#ff00ff\">x</span>yz</p>", true, "components and indices out of range"},
        {"{\\rtf1\\u99999999999 zq\\u-99999999999 wr}", "<p>\xEF\xBF\xBDq\xEF\xBF\xBDr</p>", true,
         "code points beyond Unicode"},
        {"{\\rtf1\\uc99999999999\\u1071 " + repeat("x", 20) + "}", "<p>Я" + repeat("x", 4) + "</p>", true,
         "fallback length bounded"},
        {"{\\rtf1\\uc-4\\u1071 x}", "<p>Яx</p>", true, "negative fallback length"},
        {"{\\rtf1\\u-10179?x\\u-8704?}", "<p>\xEF\xBF\xBDx\xEF\xBF\xBD</p>", true, "unpaired surrogates"},
        {"{\\rtf1\\bin99999999999 {}}", "", false, "binary data longer than the file"},
        {"{\\rtf1\\bin-5 x}", "<p>x</p>", true, "negative binary length"},
        {"{\\rtf1 \\" + repeat("a", 100000) + " x}", "<p>x</p>", true, "an endless control word"},
        {"{\\rtf1 \\b" + repeat("9", 100000) + " x}", "<p><span style=\"font-weight:bold\">x</span></p>", true,
         "an endless parameter"},
        {std::string("{\\rtf1 a\0b\x01\x7F"
                     "c}",
                     14),
         "<p>abc</p>", true, "control characters"},
        {"{\\rtf1 " + repeat("a", kRtfMaxInput) + "}", "*", false, "input beyond the size bound"},
        {"{\\rtf1 " + repeat("\\par", kRtfMaxInput / 4 - 4) + "}", "*", false, "output beyond its bound"},
        {"{\\rtf1 " + repeat("\\b x\\b0 y", kRtfMaxInput / 12) + "}", "*", true, "a format change per letter"},
    };
    for (const auto& c : cases) {
        const RtfHtml r = rtfToHtml(c.rtf);
        if (c.html != "*") {
            EXPECT_EQ(body(r.html), c.html) << c.why;
        }
        EXPECT_EQ(r.complete, c.complete) << c.why;
        EXPECT_TRUE(r.isRtf) << c.why;
        EXPECT_LE(r.html.size(), kRtfMaxOutput + 1024) << c.why;
        EXPECT_TRUE(wellFormed(r.html)) << c.why;
    }
}

TEST(Rtf, RandomBytesNeverBreakTheOutput)
{
    // Random mixtures of the characters that steer the reader, from a fixed seed.
    const std::string alphabet = "{}\\\\\\'*;- 0123456789abcdefluinprst\r\n\xcf<&";
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string text = "{\\rtf1 ";
        const std::size_t n = rng() % 200;
        for (std::size_t i = 0; i < n; ++i)
            text += alphabet[rng() % alphabet.size()];
        const RtfHtml r = rtfToHtml(text);
        ASSERT_TRUE(wellFormed(r.html)) << text << "\n" << r.html;
    }
}

// The help files the programs ship, and phrases each must show.
TEST(Rtf, ShippedHelpFilesRender)
{
    struct Help {
        const char* path;
        std::vector<std::string> phrases;
    };
    const Help files[] = {
        {"issuer/app/HELP.rtf",
         {"Эмиссия", "Настройки", "Тест карты", "Помощь", "карта программирования", "kev-cli",
          "Инициализационная карта", "Запретить изменения"}},
    };
    for (const auto& f : files) {
        const std::string path = std::string(ZELK_SOURCE_DIR) + "/" + f.path;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::stringstream text;
        text << in.rdbuf();
        const RtfHtml r = rtfToHtml(text.str());
        EXPECT_TRUE(r.isRtf) << path;
        EXPECT_TRUE(r.complete) << path;
        EXPECT_TRUE(wellFormed(r.html)) << path;
        for (const auto& phrase : f.phrases)
            EXPECT_NE(r.html.find(phrase), std::string::npos) << path << ": " << phrase;
    }
}

}  // namespace
}  // namespace zelk::common
