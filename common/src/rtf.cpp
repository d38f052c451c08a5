#include "zelk/common/rtf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "zelk/common/code_page.h"

namespace zelk::common {

namespace {

enum class Align : std::uint8_t { Left, Center, Right, Justify };

struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int halfPoints = 0;  // 0: the size the view shows by default
    int colour = 0;      // index into the colour table; an entry without components: the view's colour
    bool operator==(const CharFormat&) const = default;
};

// Where the text of a group goes.
enum class Destination : std::uint8_t { Text, ColourTable, Skip };

// Paragraph properties; lengths in twips (1/20 pt), as the file gives them.
struct ParagraphFormat {
    Align align = Align::Left;
    int spaceBefore = 0;  // \sbN
    int spaceAfter = 0;   // \saN
    int leftIndent = 0;   // \liN
    int firstIndent = 0;  // \fiN, against the left indent; negative for a hanging first line
};

// Everything a closing brace restores.
struct GroupState {
    CharFormat chars;
    ParagraphFormat paragraph;
    int unicodeSkip = 1;  // \ucN: fallback characters after each \uN
    Destination destination = Destination::Text;
};

enum class Word : std::uint8_t {
    Paragraph,
    ParagraphDefaults,
    Line,
    Tab,
    Cell,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    FontSize,
    Colour,
    Plain,
    Unicode,
    UnicodeSkip,
    Red,
    Green,
    Blue,
    Binary,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    SpaceBefore,
    SpaceAfter,
    LeftIndent,
    FirstIndent,
    Character,    // stands for `character`
    Skipped,      // a destination whose text is not shown
    ColourTable,  // the colour table destination
};

struct WordRule {
    std::string_view name;
    Word word;
    char32_t character = 0;
};

// The control words acted on; every other one is read and ignored. Names from the published
// Rich Text Format specification 1.9.1.
constexpr WordRule kWords[] = {
    {"par", Word::Paragraph},
    {"sect", Word::Paragraph},
    {"page", Word::Paragraph},
    {"row", Word::Paragraph},
    {"pard", Word::ParagraphDefaults},
    {"line", Word::Line},
    {"tab", Word::Tab},
    {"cell", Word::Cell},
    {"nestcell", Word::Cell},
    {"b", Word::Bold},
    {"i", Word::Italic},
    {"ul", Word::Underline},
    {"uld", Word::Underline},
    {"uldash", Word::Underline},
    {"uldashd", Word::Underline},
    {"uldashdd", Word::Underline},
    {"uldb", Word::Underline},
    {"ulhwave", Word::Underline},
    {"ulldash", Word::Underline},
    {"ulth", Word::Underline},
    {"ulthd", Word::Underline},
    {"ulthdash", Word::Underline},
    {"ulthdashd", Word::Underline},
    {"ulthdashdd", Word::Underline},
    {"ulthldash", Word::Underline},
    {"ululdbwave", Word::Underline},
    {"ulw", Word::Underline},
    {"ulwave", Word::Underline},
    {"ulnone", Word::UnderlineNone},
    {"strike", Word::Strike},
    {"fs", Word::FontSize},
    {"cf", Word::Colour},
    {"plain", Word::Plain},
    {"u", Word::Unicode},
    {"uc", Word::UnicodeSkip},
    {"red", Word::Red},
    {"green", Word::Green},
    {"blue", Word::Blue},
    {"bin", Word::Binary},
    {"ql", Word::AlignLeft},
    {"qc", Word::AlignCenter},
    {"qr", Word::AlignRight},
    {"qj", Word::AlignJustify},
    {"sb", Word::SpaceBefore},
    {"sa", Word::SpaceAfter},
    {"li", Word::LeftIndent},
    {"fi", Word::FirstIndent},
    {"emdash", Word::Character, 0x2014},
    {"endash", Word::Character, 0x2013},
    {"emspace", Word::Character, 0x2003},
    {"enspace", Word::Character, 0x2002},
    {"qmspace", Word::Character, 0x2005},
    {"bullet", Word::Character, 0x2022},
    {"lquote", Word::Character, 0x2018},
    {"rquote", Word::Character, 0x2019},
    {"ldblquote", Word::Character, 0x201C},
    {"rdblquote", Word::Character, 0x201D},
    {"colortbl", Word::ColourTable},
    // Destinations whose contents are no text of the document.
    {"fonttbl", Word::Skipped},
    {"stylesheet", Word::Skipped},
    {"info", Word::Skipped},
    {"pict", Word::Skipped},
    {"object", Word::Skipped},
    {"nonshppict", Word::Skipped},
    {"header", Word::Skipped},
    {"headerl", Word::Skipped},
    {"headerr", Word::Skipped},
    {"headerf", Word::Skipped},
    {"footer", Word::Skipped},
    {"footerl", Word::Skipped},
    {"footerr", Word::Skipped},
    {"footerf", Word::Skipped},
    {"footnote", Word::Skipped},
    {"annotation", Word::Skipped},
    {"ftnsep", Word::Skipped},
    {"ftnsepc", Word::Skipped},
    {"ftncn", Word::Skipped},
    {"aftnsep", Word::Skipped},
    {"aftnsepc", Word::Skipped},
    {"aftncn", Word::Skipped},
    {"fldinst", Word::Skipped},
    {"datafield", Word::Skipped},
    {"xe", Word::Skipped},
    {"tc", Word::Skipped},
    {"txe", Word::Skipped},
    {"rxe", Word::Skipped},
    {"filetbl", Word::Skipped},
    {"listtable", Word::Skipped},
    {"listoverridetable", Word::Skipped},
    {"revtbl", Word::Skipped},
    {"rsidtbl", Word::Skipped},
    {"generator", Word::Skipped},
    {"author", Word::Skipped},
    {"operator", Word::Skipped},
    {"title", Word::Skipped},
    {"subject", Word::Skipped},
    {"keywords", Word::Skipped},
    {"comment", Word::Skipped},
    {"doccomm", Word::Skipped},
    {"company", Word::Skipped},
    {"category", Word::Skipped},
    {"bkmkstart", Word::Skipped},
    {"bkmkend", Word::Skipped},
    {"pn", Word::Skipped},
    {"pntxta", Word::Skipped},
    {"pntxtb", Word::Skipped},
    {"sp", Word::Skipped},
    {"themedata", Word::Skipped},
    {"colorschememapping", Word::Skipped},
    {"latentstyles", Word::Skipped},
    {"datastore", Word::Skipped},
    {"xmlnstbl", Word::Skipped},
    {"pgdsctbl", Word::Skipped},
};

constexpr std::size_t kMaxColours = 256;
// \uN fallback lengths above this are taken as this: no writer uses more than a few.
constexpr int kMaxUnicodeSkip = 16;
// Sizes in half-points, from 1 pt to 500 pt.
constexpr int kMinHalfPoints = 2;
constexpr int kMaxHalfPoints = 1000;
constexpr int kDefaultHalfPoints = 24;  // \fs without a number: 12 pt
// Paragraph spacing and indents up to about 35 cm; beyond that a view shows nothing useful.
constexpr int kMaxTwips = 20000;
// Parameters are read as signed 32-bit numbers; longer digit runs saturate.
constexpr std::int64_t kParamLimit = 0x7FFFFFFF;

const WordRule* findWord(std::string_view name)
{
    for (const auto& w : kWords)
        if (w.name == name)
            return &w;
    return nullptr;
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexDigit(char c)
{
    return isDigit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A control word's on/off parameter: none or non-zero is on.
bool toggle(std::optional<std::int64_t> p)
{
    return !p || *p != 0;
}

void appendDecimal(std::string& out, unsigned v)
{
    out += std::to_string(v);
}

int twips(std::optional<std::int64_t> p, int least)
{
    return static_cast<int>(std::clamp<std::int64_t>(p.value_or(0), least, kMaxTwips));
}

// Twips as whole pixels of a 96 dpi screen, which is how Qt reads CSS pixels.
void appendPixels(std::string& out, const char* property, int twips)
{
    out += property;
    out += ':';
    if (twips < 0)
        out += '-';
    appendDecimal(out, static_cast<unsigned>((std::abs(twips) + 7) / 15));
    out += "px;";
}

class Converter {
public:
    explicit Converter(std::string_view rtf) : in_(rtf) {}

    RtfHtml run();

private:
    struct Colour {
        std::uint8_t red = 0, green = 0, blue = 0;
        bool given = false;  // an entry without components is the view's own colour
    };

    bool skipping() const { return dropped_ > 0 || state_.destination == Destination::Skip; }
    bool showing() const { return dropped_ == 0 && state_.destination == Destination::Text; }

    void openGroup();
    void closeGroup();
    void readControl();
    void controlWord(std::string_view name, std::optional<std::int64_t> param);
    void controlSymbol(char c);
    void hexEscape();
    void textByte(char c);

    // Fallback characters after \uN are dropped one by one; true if this one was.
    bool fallbackSkipped()
    {
        if (fallback_ <= 0)
            return false;
        --fallback_;
        return true;
    }
    void unicode(std::int64_t n);

    void putChar(char32_t c);
    void putSpace(bool breakable);
    void putTab();
    void lineBreak();
    void endParagraph();
    void openParagraph();
    void syncSpan();
    void closeSpan();
    void flushSurrogate();
    std::string css(const CharFormat& f) const;

    std::string_view in_;
    std::size_t pos_ = 0;
    RtfHtml result_;

    GroupState state_;
    std::vector<GroupState> saved_;  // one entry per open group
    std::size_t dropped_ = 0;        // groups open beyond the depth bound
    bool groupStart_ = false;        // nothing but \* read since the last '{'
    bool finished_ = false;          // the outermost group closed
    int fallback_ = 0;
    char16_t highSurrogate_ = 0;

    std::vector<Colour> colours_;
    Colour colour_;  // the colour table entry being read

    std::string& out_ = result_.html;
    bool paragraphOpen_ = false;
    std::optional<CharFormat> spanFormat_;  // the format of the text written last in this paragraph
    std::string spanStyle_;                 // the style of the open span; empty: none is open
    bool afterSpace_ = true;                // a blank here would collapse in HTML: write it unbreakable
};

RtfHtml Converter::run()
{
    if (in_.size() > kRtfMaxInput) {
        in_ = in_.substr(0, kRtfMaxInput);
        result_.complete = false;
    }
    out_ = "<html><body>\n";
    while (pos_ < in_.size() && !finished_) {
        if (out_.size() >= kRtfMaxOutput) {
            result_.complete = false;
            break;
        }
        const char c = in_[pos_++];
        switch (c) {
        case '{': openGroup(); break;
        case '}': closeGroup(); break;
        case '\\': readControl(); break;
        case '\r':
        case '\n': break;  // line ends in the file are not text
        default: textByte(c); break;
        }
    }
    if (!finished_)
        result_.complete = false;  // the text ended inside a group
    flushSurrogate();
    if (paragraphOpen_) {
        closeSpan();
        out_ += "</p>\n";
    }
    out_ += "</body></html>\n";
    return std::move(result_);
}

void Converter::openGroup()
{
    fallback_ = 0;
    if (dropped_ > 0 || saved_.size() >= kRtfMaxDepth) {
        ++dropped_;
        result_.complete = false;
        return;
    }
    saved_.push_back(state_);
    groupStart_ = true;
}

void Converter::closeGroup()
{
    fallback_ = 0;
    groupStart_ = false;
    if (dropped_ > 0) {
        --dropped_;
        return;
    }
    if (saved_.empty())
        return;  // a brace that closes nothing
    if (state_.destination == Destination::ColourTable && saved_.back().destination != Destination::ColourTable &&
        colour_.given && colours_.size() < kMaxColours)
        colours_.push_back(colour_);  // a last entry without its ';'
    state_ = saved_.back();
    saved_.pop_back();
    finished_ = saved_.empty();
}

void Converter::readControl()
{
    if (pos_ >= in_.size()) {
        result_.complete = false;  // a backslash with nothing after it
        return;
    }
    if (!isLetter(in_[pos_])) {
        controlSymbol(in_[pos_++]);
        return;
    }
    const std::size_t start = pos_;
    while (pos_ < in_.size() && isLetter(in_[pos_]))
        ++pos_;
    const std::string_view name = in_.substr(start, pos_ - start);
    std::optional<std::int64_t> param;
    const bool negative = pos_ + 1 < in_.size() && in_[pos_] == '-' && isDigit(in_[pos_ + 1]);
    if (negative)
        ++pos_;
    if (pos_ < in_.size() && isDigit(in_[pos_])) {
        std::int64_t v = 0;
        while (pos_ < in_.size() && isDigit(in_[pos_]))
            v = std::min<std::int64_t>(v * 10 + (in_[pos_++] - '0'), kParamLimit + 1);
        v = std::min(v, kParamLimit);
        param = negative ? -v : v;
    }
    if (pos_ < in_.size() && in_[pos_] == ' ')
        ++pos_;  // the blank that ends a control word belongs to it
    controlWord(name, param);
}

void Converter::controlWord(std::string_view name, std::optional<std::int64_t> param)
{
    const WordRule* rule = findWord(name);
    const bool first = groupStart_;
    groupStart_ = false;
    if (rule && rule->word == Word::Binary) {
        // Raw bytes follow, braces and backslashes among them; they count as one character.
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(param.value_or(0), 0));
        pos_ += std::min(n, in_.size() - pos_);
        fallbackSkipped();
        return;
    }
    if (skipping())
        return;
    if (fallbackSkipped())
        return;
    if (!rule)
        return;
    if (state_.destination == Destination::ColourTable) {
        std::uint8_t* component = rule->word == Word::Red     ? &colour_.red
                                  : rule->word == Word::Green ? &colour_.green
                                  : rule->word == Word::Blue  ? &colour_.blue
                                                              : nullptr;
        if (component) {
            *component = static_cast<std::uint8_t>(std::clamp<std::int64_t>(param.value_or(0), 0, 255));
            colour_.given = true;
        }
        return;
    }
    switch (rule->word) {
    case Word::Skipped:
        if (first)
            state_.destination = Destination::Skip;
        break;
    case Word::ColourTable:
        if (first) {
            state_.destination = Destination::ColourTable;
            colours_.clear();
            colour_ = {};
        }
        break;
    case Word::Paragraph: endParagraph(); break;
    case Word::ParagraphDefaults: state_.paragraph = {}; break;
    case Word::AlignLeft: state_.paragraph.align = Align::Left; break;
    case Word::AlignCenter: state_.paragraph.align = Align::Center; break;
    case Word::AlignRight: state_.paragraph.align = Align::Right; break;
    case Word::AlignJustify: state_.paragraph.align = Align::Justify; break;
    case Word::SpaceBefore: state_.paragraph.spaceBefore = twips(param, 0); break;
    case Word::SpaceAfter: state_.paragraph.spaceAfter = twips(param, 0); break;
    case Word::LeftIndent: state_.paragraph.leftIndent = twips(param, 0); break;
    case Word::FirstIndent: state_.paragraph.firstIndent = twips(param, -kMaxTwips); break;
    case Word::Line: lineBreak(); break;
    case Word::Tab: putTab(); break;
    case Word::Cell: putSpace(true); break;
    case Word::Bold: state_.chars.bold = toggle(param); break;
    case Word::Italic: state_.chars.italic = toggle(param); break;
    case Word::Underline: state_.chars.underline = toggle(param); break;
    case Word::UnderlineNone: state_.chars.underline = false; break;
    case Word::Strike: state_.chars.strike = toggle(param); break;
    case Word::FontSize:
        state_.chars.halfPoints = static_cast<int>(
            std::clamp<std::int64_t>(param.value_or(kDefaultHalfPoints), kMinHalfPoints, kMaxHalfPoints));
        break;
    case Word::Colour:
        state_.chars.colour = static_cast<int>(std::clamp<std::int64_t>(param.value_or(0), 0, kMaxColours));
        break;
    case Word::Plain: state_.chars = {}; break;
    case Word::Unicode:
        if (param) {
            unicode(*param);
            fallback_ = state_.unicodeSkip;  // set after: the \uN itself is no fallback
        }
        break;
    case Word::UnicodeSkip:
        state_.unicodeSkip = static_cast<int>(std::clamp<std::int64_t>(param.value_or(1), 0, kMaxUnicodeSkip));
        break;
    case Word::Character: putChar(rule->character); break;
    case Word::Red:
    case Word::Green:
    case Word::Blue:
    case Word::Binary: break;
    }
}

void Converter::controlSymbol(char c)
{
    if (c == '\'') {
        hexEscape();
        return;
    }
    const bool first = groupStart_;
    groupStart_ = false;
    if (c == '*') {
        // An ignorable destination: none of them is shown here.
        if (first && dropped_ == 0)
            state_.destination = Destination::Skip;
        groupStart_ = first;
        return;
    }
    if (skipping() || fallbackSkipped())
        return;
    switch (c) {
    case '\\':
    case '{':
    case '}': putChar(static_cast<unsigned char>(c)); break;
    case '~': putSpace(false); break;
    case '_': putChar('-'); break;
    case '\r':
    case '\n': endParagraph(); break;  // a backslash before a line end is \par
    case '\t': putTab(); break;
    default: break;  // \- optional hyphen, \| \: index marks, anything unknown
    }
}

void Converter::hexEscape()
{
    groupStart_ = false;
    const int high = pos_ < in_.size() ? hexDigit(in_[pos_]) : -1;
    const int low = pos_ + 1 < in_.size() ? hexDigit(in_[pos_ + 1]) : -1;
    if (high < 0 || low < 0) {
        // Malformed: the escape is dropped and what follows is read as it stands.
        if (pos_ + 1 >= in_.size())
            result_.complete = false;
        if (high >= 0)
            ++pos_;
        return;
    }
    pos_ += 2;
    if (skipping() || fallbackSkipped())
        return;
    if (state_.destination == Destination::Text)
        putChar(cp1251ToUnicode(static_cast<std::uint8_t>(high << 4 | low)));
}

void Converter::textByte(char c)
{
    groupStart_ = false;
    if (skipping() || fallbackSkipped())
        return;
    if (state_.destination == Destination::ColourTable) {
        if (c == ';') {
            if (colours_.size() < kMaxColours)
                colours_.push_back(colour_);
            colour_ = {};
        }
        return;
    }
    if (c == '\t')
        putTab();
    else if (c == ' ')
        putSpace(true);
    else
        putChar(cp1251ToUnicode(static_cast<std::uint8_t>(c)));
}

void Converter::unicode(std::int64_t n)
{
    // Values above 32767 are written as negative 16-bit numbers.
    if (n < 0)
        n += 0x10000;
    if (n < 0 || n > 0x10FFFF) {
        putChar(0xFFFD);
        return;
    }
    const auto c = static_cast<char32_t>(n);
    if (c >= 0xD800 && c <= 0xDBFF) {
        flushSurrogate();
        highSurrogate_ = static_cast<char16_t>(c);
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (!highSurrogate_) {
            putChar(0xFFFD);
            return;
        }
        const char32_t joined = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (c - 0xDC00);
        highSurrogate_ = 0;
        putChar(joined);
        return;
    }
    putChar(c);
}

void Converter::flushSurrogate()
{
    if (!highSurrogate_)
        return;
    highSurrogate_ = 0;
    putChar(0xFFFD);
}

void Converter::putChar(char32_t c)
{
    if (!showing())
        return;
    flushSurrogate();
    if (c == ' ' || c == 0xA0) {
        putSpace(c == ' ');
        return;
    }
    if (c == '\t') {
        putTab();
        return;
    }
    if (c < 0x20 || c == 0x7F)
        return;  // control characters show nothing
    syncSpan();
    afterSpace_ = false;
    switch (c) {
    case '<': out_ += "&lt;"; break;
    case '>': out_ += "&gt;"; break;
    case '&': out_ += "&amp;"; break;
    default: appendUtf8(out_, c); break;
    }
}

void Converter::putSpace(bool breakable)
{
    if (!showing())
        return;
    flushSurrogate();
    syncSpan();
    // HTML folds a run of blanks into one and drops them at a line's start; rich text keeps them.
    out_ += breakable && !afterSpace_ ? " " : "&nbsp;";
    afterSpace_ = true;
}

void Converter::putTab()
{
    for (int i = 0; i < 4; ++i)
        putSpace(false);
}

void Converter::lineBreak()
{
    if (!showing())
        return;
    syncSpan();
    out_ += "<br>";
    afterSpace_ = true;
}

void Converter::openParagraph()
{
    if (paragraphOpen_)
        return;
    const ParagraphFormat& f = state_.paragraph;
    out_ += "<p style=\"";
    appendPixels(out_, "margin-top", f.spaceBefore);
    appendPixels(out_, " margin-bottom", f.spaceAfter);
    if (f.leftIndent)
        appendPixels(out_, " margin-left", f.leftIndent);
    if (f.firstIndent)
        appendPixels(out_, " text-indent", f.firstIndent);
    out_ += '"';
    switch (f.align) {
    case Align::Left: break;
    case Align::Center: out_ += " align=\"center\""; break;
    case Align::Right: out_ += " align=\"right\""; break;
    case Align::Justify: out_ += " align=\"justify\""; break;
    }
    out_ += '>';
    paragraphOpen_ = true;
    afterSpace_ = true;
}

void Converter::endParagraph()
{
    if (!showing())
        return;
    flushSurrogate();
    if (!paragraphOpen_) {
        // An empty paragraph keeps its height: one unbreakable blank in its own size.
        putSpace(false);
    }
    closeSpan();
    out_ += "</p>\n";
    paragraphOpen_ = false;
}

void Converter::syncSpan()
{
    openParagraph();
    const CharFormat& want = state_.chars;
    if (spanFormat_ == want)
        return;
    // Formats that look the same (a colour the table lacks, say) share one span.
    std::string style = css(want);
    if (style == spanStyle_) {
        spanFormat_ = want;
        return;
    }
    closeSpan();
    spanFormat_ = want;
    if (style.empty())
        return;
    out_ += "<span style=\"";
    out_ += style;
    out_ += "\">";
    spanStyle_ = std::move(style);
}

void Converter::closeSpan()
{
    if (!spanStyle_.empty())
        out_ += "</span>";
    spanStyle_.clear();
    spanFormat_.reset();
}

std::string Converter::css(const CharFormat& f) const
{
    std::string s;
    if (f.bold)
        s += "font-weight:bold; ";
    if (f.italic)
        s += "font-style:italic; ";
    if (f.underline || f.strike) {
        s += "text-decoration:";
        s += f.underline && f.strike ? "underline line-through" : f.underline ? "underline" : "line-through";
        s += "; ";
    }
    if (f.halfPoints > 0) {
        s += "font-size:";
        appendDecimal(s, static_cast<unsigned>(f.halfPoints / 2));
        if (f.halfPoints % 2)
            s += ".5";
        s += "pt; ";
    }
    if (static_cast<std::size_t>(f.colour) < colours_.size() && colours_[f.colour].given) {
        static constexpr char kDigits[] = "0123456789abcdef";
        const Colour& c = colours_[f.colour];
        s += "color:#";
        for (std::uint8_t v : {c.red, c.green, c.blue}) {
            s += kDigits[v >> 4];
            s += kDigits[v & 15];
        }
        s += "; ";
    }
    if (!s.empty())
        s.resize(s.size() - 2);  // the last "; "
    return s;
}

bool startsAsRtf(std::string_view text)
{
    const auto at = text.find_first_not_of(" \t\r\n");
    return at != std::string_view::npos && text.substr(at, 5) == "{\\rtf";
}

bool isUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        const std::size_t n = b < 0x80             ? 1
                              : (b & 0xE0) == 0xC0 ? 2
                              : (b & 0xF0) == 0xE0 ? 3
                              : (b & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Text that is no rich text: one paragraph per line, escaped; UTF-8 if it reads as such,
// else windows-1251.
RtfHtml plainToHtml(std::string_view text)
{
    RtfHtml r;
    if (text.size() > kRtfMaxInput) {
        text = text.substr(0, kRtfMaxInput);
        r.complete = false;
    }
    const std::string utf8 = isUtf8(text) ? std::string(text) : cp1251ToUtf8(text);
    r.html = "<html><body>\n";
    for (std::size_t start = 0; start < utf8.size();) {
        std::size_t end = utf8.find('\n', start);
        if (end == std::string::npos)
            end = utf8.size();
        r.html += "<p style=\"margin-top:0px; margin-bottom:0px;\">";
        bool afterSpace = true;
        for (std::size_t i = start; i < end; ++i) {
            const char c = utf8[i];
            const bool space = c == ' ' || c == '\t';
            if (space)
                r.html += afterSpace ? "&nbsp;" : " ";
            else if (c == '<')
                r.html += "&lt;";
            else if (c == '>')
                r.html += "&gt;";
            else if (c == '&')
                r.html += "&amp;";
            else if (static_cast<std::uint8_t>(c) >= 0x20 && c != 0x7F)
                r.html += c;
            else
                continue;  // CR of a CR LF line end, control characters
            afterSpace = space;
        }
        if (afterSpace)
            r.html += "&nbsp;";  // an empty line keeps its height
        r.html += "</p>\n";
        start = end + 1;
    }
    r.html += "</body></html>\n";
    return r;
}

}  // namespace

RtfHtml rtfToHtml(std::string_view rtf)
{
    try {
        if (!startsAsRtf(rtf))
            return plainToHtml(rtf);
        RtfHtml r = Converter(rtf).run();
        r.isRtf = true;
        return r;
    } catch (const std::bad_alloc&) {
        // Every size is bounded; only a machine out of memory gets here.
        RtfHtml r;
        r.isRtf = startsAsRtf(rtf);
        r.complete = false;
        return r;
    }
}

}  // namespace zelk::common
