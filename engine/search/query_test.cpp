/*
 * Checks the query parser from typed text to finished record. Most tests pass a text through the
 * parse helper, turn the record back into one line with render and compare it with a table row;
 * positions, flags, joined text and buffer limits are read from the record directly. The date
 * tests go through checkDates, which turns expected seconds into nanosecond bounds, while a
 * TimeZone object holds the process-wide TZ setting for the length of one test. The last test
 * feeds random mixes of keys and odd bytes to the parser and asks wellFormed whether the counts
 * and slices still fit the text.
 */
#include "search/query.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "search/query_check.h"

namespace query = tarnix::query;

namespace {

using query::FilterKind;
using query::Query;

// Nanoseconds per second, for turning the second-based expectations into the unit of `now` and the
// dm: bounds.
constexpr std::int64_t kNs = 1'000'000'000;

// The record is built on the heap because its slices point into its own buffer: returning the
// pointer leaves the record where it was parsed. A caller that reads in:, on: or repo: values must
// also keep `text` alive, so a temporary string suits the other kinds only. The default `now` of 0
// matters to dm: atoms alone.
std::unique_ptr<Query> parse(std::string_view text, std::int64_t now = 0) {
    auto q = std::make_unique<Query>();
    q->parse(text, now);
    return q;
}

// An absent bound prints as nothing, which keeps it apart from a bound of 0: "size:<1k" renders as
// "size:..1023", "size:0.5b" as "size:0..0".
std::string bound(const std::optional<std::int64_t>& b) {
    return b ? std::to_string(*b) : std::string();
}

// Gives one filter a text in which the flags show as well as the value, so that a table row can
// check them all in one string compare.
std::string renderFilter(const query::Filter& f) {
    std::string s = f.negated ? "!" : "";
    // Appends the key and the first value_count values with commas between them; slots past the
    // count are not printed.
    auto list = [&](const char* key) {
        s += key;
        s += ':';
        for (std::size_t i = 0; i < f.value_count; ++i) {
            if (i > 0) s += ',';
            s += f.values[i];
        }
    };
    // There is no default case, so a kind added to FilterKind renders as an empty string, or a
    // bare "!", until it gets a case here.
    switch (f.kind) {
        case FilterKind::ext:
            list("ext");
            break;
        case FilterKind::tag:
            list("tag");
            break;
        case FilterKind::size:
            s += "size:" + bound(f.min) + ".." + bound(f.max);
            break;
        case FilterKind::dm:
            s += "dm:" + bound(f.min) + ".." + bound(f.max);
            break;
        case FilterKind::path:
            s += "path:" + std::string(f.text);
            break;
        case FilterKind::in:
            s += "in:" + std::string(f.text);
            break;
        case FilterKind::repo:
            s += "repo:" + std::string(f.text);
            break;
        case FilterKind::on:
            s += "on:" + std::string(f.text);
            break;
        case FilterKind::sem:
            s += "sem:" + std::string(f.text);
            break;
        case FilterKind::name:
            s += "name:" + std::string(f.text);
            break;
        case FilterKind::sort:
            s += "sort:" + std::string(f.text);
            break;
        case FilterKind::content:
            // The quote before the colon stands for `phrase`: content:"Two Words" becomes
            // content":two words, while content:Budget becomes content:budget.
            s += (f.phrase ? "content\":" : "content:") + std::string(f.text);
            break;
        case FilterKind::glob:
            s += (f.on_path ? "glob/:" : "glob:") + std::string(f.text);
            break;
        case FilterKind::re:
            // Both keys share FilterKind::re, so on_path is what tells them apart here.
            s += (f.on_path ? "pathre:" : "re:") + std::string(f.text);
            break;
        case FilterKind::kind:
            // The number is printed rather than a name, so synonyms must meet in one value:
            // kind:dir and kind:folder both give kind:1.
            s += "kind:" + std::to_string(f.node);
            break;
        case FilterKind::is:
            s += "is:" + std::to_string(f.state);
            break;
        case FilterKind::type:
            // Categories are bits combined in one byte: image,video gives 1 + 2 = 3, and
            // audio,doc,archive,app,web gives 4 + 8 + 16 + 32 + 64 = 124.
            s += "type:" + std::to_string(f.categories);
            break;
    }
    return s;
}

// Words, then negated words, then {filters}, then #filter_error; exact words
// in double quotes.
std::string render(const Query& q) {
    // Grouping loses the order between words, negated words and filters: the text !"x y"z comes
    // out as z !"x y". Where an atom stood in the text has to be checked through its `pos`.
    std::vector<std::string> parts;
    auto word = [](const query::Atom& a) {
        return a.exact ? "\"" + std::string(a.text) + "\"" : std::string(a.text);
    };
    for (const auto& a : q.nameWords()) parts.push_back(word(a));
    for (const auto& a : q.negWords()) parts.push_back("!" + word(a));
    for (const auto& f : q.filterList()) parts.push_back("{" + renderFilter(f) + "}");
    // Printed as stored, one more than the byte offset: in "x ext:..." the bad atom starts at
    // offset 2 and gives #3.
    if (q.filter_error != 0) parts.push_back("#" + std::to_string(q.filter_error));
    std::string out;
    // The space goes before each part except the first, so an empty record renders as an empty
    // string.
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// A query text and the exact line that render must give for it.
struct Case {
    std::string text;
    std::string want;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row together
// with its query.
void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(render(*parse(c.text)), c.want) << "query: " << c.text;
    }
}

// Rows worth knowing before changing the tokenizer: a lone "!" is a word, an empty phrase adds
// nothing, an unclosed phrase runs to the end, and a closing quote ends its token even with no
// space after it. A quote inside a word does not start a phrase, yet the spaces up to the closing
// quote stay in that word. The 17-letter prefix is longer than kMaxKeyLen, and the last row shows
// that names and negated words each have their own limit of 8.
TEST(QueryTokens, Table) {
    runTable({
        {"", ""},
        {" \t\r\n ", ""},
        {"auth service", "auth service"},
        {"Report.PDF", "report.pdf"},
        {"Caf\xc3\xa9 CAFE", "cafe cafe"},
        {"a ! b", "a ! b"},
        {"a !", "a !"},
        {"!draft", "!draft"},
        {"!!x", "!!x"},
        {"\"release notes\" x", "\"release notes\" x"},
        {"\"unclosed phrase", "\"unclosed phrase\""},
        {"a \"\" b", "a b"},
        {"a \"", "a"},
        {"\"ab\"cd", "\"ab\" cd"},
        {"!\"x y\"z", "z !\"x y\""},
        {"ab\"cd ef\"", "ab\"cd ef\""},
        {"foo:bar", "foo:bar"},
        {":bar", ":bar"},
        {"Foo:\"a b\"", "foo:\"a b\""},
        {"abcdefghijklmnopq:x", "abcdefghijklmnopq:x"},
        {"one\ttwo\nthree\rfour", "one two three four"},
        {"1 2 3 4 5 6 7 8 9 !a !b !c !d !e !f !g !h !i", "1 2 3 4 5 6 7 8 !a !b !c !d !e !f !g !h"},
    });
}

TEST(QueryTokens, AtomFlagsAndJoinedText) {
    // The offsets follow from this text: two spaces put "Rpt" at 4, and the "!" of the negated
    // word is byte 24.
    auto q = parse("ab  Rpt \"ab\" toolong x1 !neg");
    ASSERT_EQ(q->word_count, 5u);
    EXPECT_EQ(q->words[0].pos, 0u);
    EXPECT_TRUE(q->words[0].acronym);
    EXPECT_EQ(q->words[1].pos, 4u);
    EXPECT_TRUE(q->words[1].acronym);
    EXPECT_FALSE(q->words[2].acronym);  // exact
    EXPECT_TRUE(q->words[2].exact);
    EXPECT_FALSE(q->words[3].acronym);  // 7 letters
    EXPECT_FALSE(q->words[4].acronym);  // digit
    ASSERT_EQ(q->neg_word_count, 1u);
    EXPECT_EQ(q->neg_words[0].pos, 24u);
    // The joined text takes the folded name words with one space between them; the double space,
    // the quotes and the negated word do not reach it.
    EXPECT_EQ(q->joined, "ab rpt ab toolong x1");
    EXPECT_TRUE(q->has_long_word);

    // The negated word has six letters but does not count as a long word, and it stays out of
    // `joined`.
    auto single = parse("a b !longer");
    EXPECT_FALSE(single->has_long_word);
    EXPECT_EQ(single->joined, "a b");

    auto none = parse("ext:md");
    EXPECT_TRUE(none->joined.empty());

    // 70 bytes exceed kJoinedWordMax, so `joined` gets the first 64 while the word itself stays
    // whole.
    const std::string big(70, 'w');
    auto cut = parse(big + " x");
    EXPECT_EQ(cut->words[0].text, big);
    EXPECT_EQ(cut->joined, std::string(64, 'w') + " x");
}

// List keys treat bad or extra values differently. ext: and tag: skip empty values and keep the
// first eight, but only ext: also sets the filter error when more follow. type: rejects the whole
// atom for one unknown category. A tag of 65 bytes is skipped and its neighbour kept. The values
// of in:, repo: and on: keep their case, as do re: patterns and sort:.
TEST(QueryFilters, KeyTable) {
    // In the size rows a lower bound without a unit takes the unit of the upper one: 1..5mb is
    // 1048576..5242880. It does not work the other way, so 1k..5 is 1024..5. Bounds are inclusive,
    // hence >1mb starts at 1048577 and <1k ends at 1023. 9000000000g is about 9.66e18 bytes, more
    // than a signed 64-bit number holds (about 9.22e18), and is rejected, while 9e18 written
    // without a unit still fits.
    runTable({
        // ext
        {"EXT:PDF", "{ext:pdf}"},
        {"ext:.md,,.TXT", "{ext:md,txt}"},
        {"ext:..tar.gz", "{ext:tar.gz}"},
        {"ext:", "#1"},
        {"x ext:...", "x #3"},
        {"ext:a,b,c,d,e,f,g,h,i,j", "{ext:a,b,c,d,e,f,g,h} #1"},
        {"!ext:png", "{!ext:png}"},
        {"ext:\"a b\"", "{ext:\"a b\"}"},
        // path
        {"path:Src/Foo", "{path:src/foo}"},
        {"path:", "#1"},
        // kind, is, type
        {"kind:file kind:DIR kind:folder kind:package kind:link kind:symlink",
         "{kind:0} {kind:1} {kind:1} {kind:2} {kind:3} {kind:3}"},
        {"kind:socket", "#1"},
        {"is:Hidden is:cloud is:local is:offline is:RECENT", "{is:0} {is:1} {is:2} {is:3} {is:4}"},
        {"is:", "#1"},
        {"is:hiddenhiddenhidden", "#1"},
        {"type:image,video", "{type:3}"},
        {"type:Audio,doc,archive,app,web", "{type:124}"},
        {"type:image,pictures", "#1"},
        {"type:image, video", "video {type:1}"},
        {"type:,,", "#1"},
        // in, repo, on: kept as written
        {"in:@", "#1"},
        {"in:\"@\"", "#1"},
        {"in:. in:@project in:~/Docs", "{in:.} {in:@project} {in:~/Docs}"},
        {"in:\"My Folder\" x", "x {in:My Folder}"},
        {"in:\"\"", "#1"},
        {"repo:. repo:Tarnix", "{repo:.} {repo:Tarnix}"},
        {"repo:", "#1"},
        {"on:\"Backup Disk\"", "{on:Backup Disk}"},
        {"on:", "#1"},
        // tag
        {"tag:Red,invoice", "{tag:red,invoice}"},
        {"tag:\" a \t, ,B\"", "{tag:\" a,b\"}"},
        {"tag:" + std::string(65, 't') + ",ok", "{tag:ok}"},
        {"tag:,,", "#1"},
        {"tag:1,2,3,4,5,6,7,8,9", "{tag:1,2,3,4,5,6,7,8}"},
        // content
        {"content:Budget", "{content:budget}"},
        {"content:\"Two Words\"", "{content\":two words}"},
        {"content:\"open", "{content\":open}"},
        {"content:\"", "#1"},
        {"content:\"\"", "#1"},
        {"content:", "#1"},
        // glob
        {"glob:**/*.md", "{glob:*.md}"},
        {"glob:**/src/*.md", "{glob/:**/src/*.md}"},
        {"glob:/Src/*.RS", "{glob/:src/*.rs}"},
        {"glob:*.Txt", "{glob:*.txt}"},
        {"glob:/", "#1"},
        {"glob:**/", "#1"},
        {"glob:", "#1"},
        // re, pathre
        {"re:(?i)TODO", "{re:(?i)TODO}"},
        {"re:invoice-\\d+ pathre:^/Users", "{re:invoice-\\d+} {pathre:^/Users}"},
        {"re:\"a b\"", "{re:a b}"},
        {"re:(ab", "#1"},
        {"re:(?i)", "#1"},
        {"re:", "#1"},
        {"re:" + std::string(256, 'a'), "{re:" + std::string(256, 'a') + "}"},
        {"re:" + std::string(257, 'a'), "#1"},
        {"re:a{65}", "#1"},
        // name, sort
        {"name:\"Foo Bar\"", "{name:foo bar}"},
        {"name:Foo", "{name:foo}"},
        {"name:\"\"", "#1"},
        {"sort:Name", "{sort:Name}"},
        {"sort:", "#1"},
        // sizes
        {"size:1..5mb", "{size:1048576..5242880}"},
        {"size:>1mb", "{size:1048577..}"},
        {"size:<1k", "{size:..1023}"},
        {"size:10", "{size:10..10}"},
        {"size:1.5k", "{size:1536..1536}"},
        {"size:1KB..2Gb", "{size:1024..2147483648}"},
        {"size:..5k size:2k..", "{size:..5120} {size:2048..}"},
        {"size:1k..5", "{size:1024..5}"},
        {"size:<0", "{size:..-1}"},
        {"size:0.5b", "{size:0..0}"},
        {"size:1tb", "#1"},
        {"size:..", "#1"},
        {"size:", "#1"},
        {"size:1.2.3", "#1"},
        {"size:.", "#1"},
        {"size:kb", "#1"},
        {"size:-5", "#1"},
        {"size:<", "#1"},
        {"size:<1..5", "#1"},
        {"size:9000000000g", "#1"},
        {"size:" + std::string(400, '9'), "#1"},
        {"size:9000000000000000000", "{size:9000000000000000000..9000000000000000000}"},
        // unknown and over-long keys stay words
        {"Kind:file", "{kind:0}"},
        {"kinds:file", "kinds:file"},
        {"ext:a,b !ext:c", "{ext:a,b} {!ext:c}"},
    });
}

TEST(QueryFilters, FilterErrorPointsAtTheFirstUnusableAtom) {
    // size:huge starts at offset 5 and is stored as 6. The later kind:nope does not replace it,
    // and ext:md is still kept.
    auto q = parse("word size:huge kind:nope ext:md");
    EXPECT_EQ(q->filter_error, 6u);
    EXPECT_EQ(q->filter_count, 1u);

    auto neg = parse("a  !kind:nope");
    EXPECT_EQ(neg->filter_error, 4u);  // the "!"

    // Seventeen atoms: the last one is dropped and located.
    std::string text;
    // Gives e0 to e16, one atom more than kMaxFilters.
    for (int i = 0; i < 17; ++i) text += "ext:e" + std::to_string(i) + " ";
    auto full = parse(text);
    EXPECT_EQ(full->filter_count, 16u);
    EXPECT_EQ(full->filter_error, text.find("ext:e16") + 1);

    // A search may set the error later; the first one wins.
    auto set = parse("x");
    // Stores 4 + 1 = 5. The second call names a smaller offset and is still ignored: the first
    // call wins, not the lowest position.
    set->setFilterError(4);
    set->setFilterError(1);
    EXPECT_EQ(set->filter_error, 5u);
}

// The value runs on over words, quotes, "!draft" and unknown keys until an engine key, with or
// without "!", begins a token; sem: is not such a key, so a second one is plain text. A key inside
// quotes does not end it either. A value that opens with a quote stops at the closing quote
// instead, and the rest becomes words. Outer blanks are trimmed, and nothing left means an
// unusable atom.
TEST(QueryFilters, SemTakesTheRestOfTheQuery) {
    runTable({
        {"sem:the contractor invoice ext:pdf", "{sem:the contractor invoice} {ext:pdf}"},
        {"sem:a sem:b", "{sem:a sem:b}"},
        {"SEM:Mixed Case", "{sem:mixed case}"},
        {"sem:   ", "#1"},
        {"sem:", "#1"},
        {"sem: \t spaced out \t", "{sem:spaced out}"},
        {"x sem:foo \"bar baz\" !draft other:key !EXT:md y",
         "x y {sem:foo \"bar baz\" !draft other:key} {!ext:md}"},
        {"sem:\"quoted value\" rest", "rest {sem:quoted value}"},
        {"sem:\"  padded \" ", "{sem:padded}"},
        {"sem:x \"ext:pdf\"", "{sem:x \"ext:pdf\"}"},
        {"sem:x content:\"a b\"", "{sem:x} {content\":a b}"},
        {"!sem:cats", "{!sem:cats}"},
        {"sem:before ext:", "{sem:before} #12"},
    });
}

TEST(QueryLimits, OnlyTheFirst1024BytesAreRead) {
    // A key that crosses the cut loses its value.
    const std::string pad(1020, ' ');
    // "ext:" fills bytes 1020 to 1023, so the value is empty when the text is cut, and the atom is
    // located as 1020 + 1.
    auto q = parse(pad + "ext:pdf");
    EXPECT_EQ(q->filter_count, 0u);
    EXPECT_EQ(q->filter_error, 1021u);

    auto word = parse(std::string(1022, ' ') + "abcdef");
    ASSERT_EQ(word->word_count, 1u);
    EXPECT_EQ(word->words[0].text, "ab");

    // A cut inside a multi-byte character leaves no half character behind.
    auto utf = parse(std::string(1023, ' ') + "\xc3\xa9");
    EXPECT_EQ(utf->word_count, 0u);

    // The quote is byte 1000, which leaves bytes 1001 to 1023 for 23 letters. The closing quote is
    // never read, so the phrase ends at the cut.
    auto quote = parse(std::string(1000, ' ') + "\"" + std::string(100, 'q') + "\"");
    ASSERT_EQ(quote->word_count, 1u);
    EXPECT_EQ(quote->words[0].text, std::string(23, 'q'));
}

TEST(QueryLimits, FullBufferCutsCopiesAndDropsEmptyOnes) {
    // U+FDFA folds into 33 bytes, so its folded copy outgrows the 4,096 bytes
    // of the buffer; the one-byte word after it takes whatever byte is left.
    std::string heavy;
    while (heavy.size() < 900) heavy += "\xef\xb7\xba";
    // The heavy word is 900 bytes and the whole text 935, below the 1,024-byte limit, so what goes
    // missing here is lost to the full buffer and not to the cut of the text.
    const std::string text = heavy + " z word ext:pdf re:abc tag:x in:dir";
    auto q = parse(text);
    EXPECT_EQ(q->buf_len, query::kBufSize);
    ASSERT_GE(q->word_count, 1u);
    ASSERT_LE(q->word_count, 2u);
    const std::string_view first = q->words[0].text;
    // The cut may stop just short of the end of the buffer. That is why up to two bytes may be
    // missing here and why "z" may or may not have found room.
    EXPECT_GE(first.size(), query::kBufSize - 2);
    // Nothing more fits: "word" is dropped, and atoms whose copy came out
    // empty are not kept; in: needs no copy.
    for (const auto& w : q->nameWords()) EXPECT_NE(w.text, "word");
    ASSERT_EQ(q->filter_count, 1u);
    EXPECT_EQ(q->filters[0].kind, FilterKind::in);
    // re: and tag: fail for want of room too, but ext: comes first and is the one recorded.
    EXPECT_EQ(q->filter_error, text.find("ext:pdf") + 1);
    // `joined` has a buffer of its own and still gets its 64 bytes although `buf` is full.
    EXPECT_EQ(q->joined.substr(0, 64), first.substr(0, 64));
}

TEST(QueryLimits, RePatternMustFitWhole) {
    // Fill the buffer up to a few bytes with folded words of plain ASCII.
    auto q = std::make_unique<Query>();
    const std::string chunk(1000, 'k');
    // Four chunks of 1,000 and one of 90 leave 4096 - 4090 = 6 bytes. Calling foldInto before
    // parse works because parse goes on from the current buf_len.
    for (int i = 0; i < 4; ++i) q->foldInto(chunk);
    q->foldInto(std::string(90, 'k'));
    ASSERT_EQ(q->buf_len, 4090u);
    q->parse("re:abcdefgh sort:abcdefgh", 0);
    // The eight-byte pattern is refused, since a cut one could match something else. It uses up no
    // space either: the sort value after it still gets all six bytes.
    EXPECT_EQ(q->filter_error, 1u);
    ASSERT_EQ(q->filter_count, 1u);
    EXPECT_EQ(q->filters[0].text, "abcdef");  // sort restricts nothing; a cut copy is harmless
}

TEST(QueryNumbers, ParseIntSlice) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> want;
    };
    // The two limits lie on different sides of zero: 9223372036854775808 is valid only with a
    // minus sign. An underscore needs a digit on both sides, so it may not follow the sign or end
    // the number.
    const std::vector<Case> cases = {
        {"0", 0},
        {"+5", 5},
        {"-5", -5},
        {"1_000", 1000},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1__0", std::nullopt},
        {"+_1", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(query::parseIntSlice(c.text), c.want) << c.text;
    }
}

TEST(QueryNumbers, ParseSizeNum) {
    // Number and multiplier are returned separately, so 1.5KB is 1.5 and 1024 here and not yet
    // 1536.
    const auto s = query::parseSizeNum("1.5KB");
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->number, 1.5);
    EXPECT_DOUBLE_EQ(s->multiplier, 1024.0);
    EXPECT_TRUE(s->unit);
    const auto bare = query::parseSizeNum("7");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->unit);
    EXPECT_DOUBLE_EQ(bare->multiplier, 1.0);
    // The point may stand first or last as long as there is a digit. The unit must account for the
    // whole rest of the text, so "5bb" is refused.
    EXPECT_TRUE(query::parseSizeNum(".5"));
    EXPECT_TRUE(query::parseSizeNum("5."));
    EXPECT_FALSE(query::parseSizeNum("5bb"));
    EXPECT_FALSE(query::parseSizeNum("5mbyt"));
}

// ---------------------------------------------------------------- dates

// Sets TZ for one test and puts the old value back.
class TimeZone {
  public:
    // TZ belongs to the whole process, so this object must be created before the first date is
    // parsed and stay in scope until the last one.
    explicit TimeZone(const char* tz) {
        // The old value is copied because the pointer from getenv may no longer hold it after
        // setenv.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library read the changed variable.
        tzset();
    }
    ~TimeZone() {
        // A variable that was not set is removed again; setting it to an empty string would be a
        // different state.
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Empty when TZ was not set before the test.
    std::optional<std::string> old_;
};

// Seconds since 1970 of a UTC wall-clock time (the oracle: timegm).
std::int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
}

// Periods are written as half-open, the way calendar days join: the end of one day is the start of
// the next.
struct DateCase {
    std::string value;
    std::optional<std::int64_t> min;  // in seconds; the nanosecond bounds follow the rules below
    std::optional<std::int64_t> max;  // exclusive end in seconds (max bound = max*1e9 - 1)
    bool rejected = false;
};

void checkDates(std::int64_t nowNs, const std::vector<DateCase>& cases) {
    for (const DateCase& c : cases) {
        auto q = parse("dm:" + c.value, nowNs);
        // A rejected value must leave no filter behind. The error is 1 because the dm: atom starts
        // at offset 0.
        if (c.rejected) {
            EXPECT_EQ(q->filter_count, 0u) << c.value;
            EXPECT_EQ(q->filter_error, 1u) << c.value;
            continue;
        }
        // Guards the read of filters[0]. On failure it leaves this helper, so the remaining rows
        // are skipped while the calling test goes on.
        ASSERT_EQ(q->filter_count, 1u) << c.value;
        const query::Filter& r = q->filters[0];
        EXPECT_EQ(r.min, c.min ? std::optional<std::int64_t>(*c.min * kNs) : std::nullopt)
            << c.value;
        // The stored bound is inclusive, so it is the last nanosecond before the end: 1970-01 ends
        // at 2678400 s, which gives 2678399999999999.
        EXPECT_EQ(r.max, c.max ? std::optional<std::int64_t>(*c.max * kNs - 1) : std::nullopt)
            << c.value;
    }
}

TEST(QueryDates, UtcForms) {
    TimeZone tz("UTC");
    const std::int64_t now = utc(2024, 3, 15, 12, 34, 56);
    // The extra 789 ns must not show up in the bounds: the rows expect whole seconds.
    const std::int64_t nowNs = now * kNs + 789;
    const std::int64_t weekAgo = now - 7 * 86'400;
    // The signs mean opposite things for ages and for dates. <7d is younger than seven days and
    // sets the lower bound, while <today is before today and sets the upper one; >yesterday
    // includes yesterday itself. A month counts as 30 days and a year as 365, so 2m goes back 60
    // days. Years 1000 and 9999 are valid dates, but their nanoseconds do not fit in 64 signed
    // bits.
    checkDates(nowNs, {
                          {"7d", weekAgo, std::nullopt},
                          {"<7d", weekAgo, std::nullopt},
                          {">7d", std::nullopt, weekAgo},
                          {"1w", weekAgo, std::nullopt},
                          {"0d", now, std::nullopt},
                          {"2m", now - 60 * 86'400, std::nullopt},
                          {"1_0y", now - 10 * 365 * 86'400, std::nullopt},
                          {"today", utc(2024, 3, 15), utc(2024, 3, 16)},
                          {"TODAY", utc(2024, 3, 15), utc(2024, 3, 16)},
                          {"yesterday", utc(2024, 3, 14), utc(2024, 3, 15)},
                          {"<today", std::nullopt, utc(2024, 3, 15)},
                          {">yesterday", utc(2024, 3, 14), std::nullopt},
                          {"2024-02", utc(2024, 2, 1), utc(2024, 3, 1)},
                          {"2023-12", utc(2023, 12, 1), utc(2024, 1, 1)},
                          {"2024-02-29", utc(2024, 2, 29), utc(2024, 3, 1)},
                          {"2024-1-5", utc(2024, 1, 5), utc(2024, 1, 6)},
                          {"<2024-01-01", std::nullopt, utc(2024, 1, 1)},
                          {">2024-01-01", utc(2024, 1, 1), std::nullopt},
                          {"2000-02-29", utc(2000, 2, 29), utc(2000, 3, 1)},
                          {"1970-01", utc(1970, 1, 1), utc(1970, 2, 1)},
                          {"1900-02-29", {}, {}, true},
                          {"2023-02-29", {}, {}, true},
                          {"2024-13", {}, {}, true},
                          {"2024-00", {}, {}, true},
                          {"2024-04-31", {}, {}, true},
                          {"24-01", {}, {}, true},
                          {"2024-001", {}, {}, true},
                          {"2024-01-01-01", {}, {}, true},
                          {"2024", {}, {}, true},
                          {"2024-", {}, {}, true},
                          {"3h", {}, {}, true},
                          {"7", {}, {}, true},
                          {"d", {}, {}, true},
                          {"-5d", {}, {}, true},
                          {"7dd", {}, {}, true},
                          {"", {}, {}, true},
                          {"<", {}, {}, true},
                          {"<<7d", {}, {}, true},
                          {"tomorrow", {}, {}, true},
                          {"12345678901234567", {}, {}, true},  // 17 bytes
                          {"99999999999999y", {}, {}, true},    // seconds overflow
                          {"999999999999d", {}, {}, true},      // nanoseconds overflow
                          {"1000-01", {}, {}, true},
                          {"9999-12-31", {}, {}, true},
                      });
}

TEST(QueryDates, BerlinUsesTheLocalMidnightOfEachDay) {
    TimeZone tz("Europe/Berlin");
    // Summer (UTC+2), looking back at February (UTC+1).
    const std::int64_t summer = utc(2024, 7, 15, 10);
    // Each midnight uses the offset in force on that day, not the one at `now`: February starts at
    // 23:00 UTC although it is summer now. 2024-03-31 begins at UTC+1 and ends at UTC+2, which
    // makes it 23 hours long.
    checkDates(summer * kNs, {
                                 {"2024-02", utc(2024, 1, 31, 23), utc(2024, 2, 29, 23)},
                                 {"today", utc(2024, 7, 14, 22), utc(2024, 7, 15, 22)},
                                 {"7d", summer - 7 * 86'400, std::nullopt},
                                 {">7d", std::nullopt, summer - 7 * 86'400},
                                 {"2024-03-31", utc(2024, 3, 30, 23), utc(2024, 3, 31, 22)},
                                 {"2024-10-27", utc(2024, 10, 26, 22), utc(2024, 10, 27, 23)},
                             });
    // Late evening: the local day is already the next UTC day's.
    const std::int64_t lateEvening = utc(2024, 7, 15, 22, 30);
    // 22:30 UTC is 00:30 on 16 July in Berlin, so today began half an hour earlier, at 22:00 UTC.
    checkDates(lateEvening * kNs, {{"today", utc(2024, 7, 15, 22), utc(2024, 7, 16, 22)}});

    // The spring change: 15:00 CEST on a 23-hour day.
    const std::int64_t spring = utc(2024, 3, 31, 13);
    // The seven days of >7d are 7 * 86,400 seconds even across the clock change; only calendar
    // values follow local midnights.
    checkDates(spring * kNs, {
                                 {"today", utc(2024, 3, 30, 23), utc(2024, 3, 31, 22)},
                                 {"yesterday", utc(2024, 3, 29, 23), utc(2024, 3, 30, 23)},
                                 {"2024-03", utc(2024, 2, 29, 23), utc(2024, 3, 31, 22)},
                                 {">7d", std::nullopt, spring - 7 * 86'400},
                             });
    // The autumn change: a 25-hour day.
    const std::int64_t autumn = utc(2024, 10, 27, 12);
    checkDates(autumn * kNs, {{"today", utc(2024, 10, 26, 22), utc(2024, 10, 27, 23)}});
}

// The offset is subtracted, since midnight east of Greenwich comes earlier in UTC: 3600 moves the
// start back an hour, and -18000 moves it forward five.
TEST(QueryDates, DayStart) {
    EXPECT_EQ(query::Local::dayStart(0, 1970, 1, 1), 0);
    EXPECT_EQ(query::Local::dayStart(3600, 2024, 2, 1), utc(2024, 2, 1) - 3600);
    EXPECT_EQ(query::Local::dayStart(-18'000, 1969, 12, 31), utc(1969, 12, 31) + 18'000);
    EXPECT_EQ(query::Local::dayStart(0, 2400, 2, 29), utc(2400, 2, 29));
}

// ---------------------------------------------------------------- robustness

// Any mix of keys, quotes and odd bytes gives a consistent record.
TEST(QueryRobustness, RandomTextsKeepTheRecordConsistent) {
    // A fixed seed gives the same texts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 rng(7);
    // Whole keys are pieces of their own, because single random bytes would seldom form one. The
    // rest aims at edges: a lone 0xFF that is not valid UTF-8, a character that grows when folded,
    // and "{65}" as a repeat count for patterns.
    const std::vector<std::string> pieces = {
        "ext:", "sem:",  "re:",      "pathre:",      "dm:",   "size:", "in:", "on:",   "repo:",
        "tag:", "type:", "glob:",    "content:",     "name:", "sort:", "is:", "kind:", "\"",
        "!",    ":",     ",",        "..",           " ",     "\t",    "a",   "Z",     "7",
        "d",    "-",     "\xc3\xa9", "\xef\xb7\xba", "\xff",  "(",     ")",   "*",     "{65}",
        "@",    "/",     "**/"};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 400)(rng);
        // The last piece may pass the target by a few bytes, but the text stays far below 1,024,
        // so this test does not reach the cut.
        while (text.size() < n) {
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        }
        // `text` must outlive the record, because wellFormed compares the in:, on: and repo:
        // slices with its addresses. The fixed `now` keeps dm: atoms independent of the clock.
        auto q = parse(text, 1'700'000'000 * kNs);
        ASSERT_TRUE(query::wellFormed(*q, text)) << text;
    }
}

}  // namespace
