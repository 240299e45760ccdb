/*
 * Checks that the search filters admit and reject the right records. Query text is parsed into
 * atoms, a FilterCtx is built over an index and that query, and passInner then gives the verdict
 * on one record at a time. Atoms that depend on outside data (anchors, regular expressions, tags,
 * volumes, content) must first be resolved through the context or filled in by the test. The tests
 * on the shared fixture use one small tree, while the offline, filter-only and id-set tests build
 * their own data. A scripted content store stands in for the real one, so that limits, call order
 * and failures can be checked.
 */
#include "search/filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "search/candidates.h"
#include "search/ext_codes.h"
#include "search/keyed_tree_test_util.h"
#include "usage/tags.h"

namespace tarnix::search {
namespace {

using tarnix::Error;
using tarnix::Status;
using tarnix::index::Kind;
using testing::Attrs;
using testing::KeyedTree;
using Ids = std::vector<std::uint32_t>;

// The query must outlive each FilterCtx built on it. The context keeps reading the query's bounds
// after construction, as the modification time test shows, and writes filter_error back into it.
std::unique_ptr<query::Query> parse(std::string_view text) {
    auto q = std::make_unique<query::Query>();
    q->parse(text, 0);
    return q;
}

// One root "/data" with a record for every case below.
class Filters : public ::testing::Test {
  protected:
    void SetUp() override {
        t.root("/data");
        // Some entries exist for an attribute (size, mtime, flag, kind) and others only for the
        // shape of their name. Changing one can alter the meaning of a case in another test, so
        // look for the path before editing it.
        for (const auto& [path, a] : std::vector<std::pair<std::string, Attrs>>{
                 {"/data/README.MD", {.size = 100}},
                 {"/data/notes.md", {.size = 200, .mtime = 1000}},
                 {"/data/.md", {.flags = tarnix::index::flag::hidden}},
                 {"/data/md", {.kind = Kind::directory}},
                 {"/data/photo.JPG", {}},
                 {"/data/jpg", {}},
                 {"/data/a.json", {}},
                 {"/data/src/a.c", {}},
                 {"/data/src.txt", {}},
                 {"/data/pkg.app", {.kind = Kind::package}},
                 {"/data/link", {.kind = Kind::symlink}},
                 {"/data/\xC3\x84rger.\xC3\x84X", {}},
                 {"/data/report.txt", {}},
                 {"/data/a.log", {}},
                 {"/data/A.LOG", {}},
                 {"/data/b.txt", {}},
                 {"/data/build/x.o", {}},
                 {"/data/sub/build/x.o", {}},
                 {"/data/deep/build/x.o", {}},
                 {"/data/huge", {.size = ~std::uint64_t{0}}},
                 {"/data/trail.", {}},
             }) {
            t.add(path, a);
        }
    }

    // Whether the record at `path` passes the one-atom query `text`.
    bool pass(std::string_view text, std::string_view path) {
        // Exactly one atom and no parse error are expected. Otherwise a case could give the wanted
        // answer for an unrelated reason, such as a second atom or a term that was ignored.
        auto q = parse(text);
        EXPECT_EQ(q->filter_count, 1u) << text;
        EXPECT_EQ(q->filter_error, 0u) << text;
        FilterCtx ctx(t.index, *q, env);
        ctx.filters_present = true;
        // The answer by name is taken first. This call also adds the path if the tree lacks it, so
        // the record exists before the codes below are built and can get one.
        const bool byName = passes(ctx, path);
        // The same answer from the extension codes a search lends the filters.
        ExtCodes codes;
        EXPECT_TRUE(codes.rebuild(t.index, ExtCacheKey{}, inThirds()));
        EXPECT_TRUE(ctx.useExtCodes(codes.codes(), codes.exts()));
        EXPECT_EQ(passes(ctx, path), byName) << text << " by extension code on " << path;
        return byName;
    }
    // Three pieces, each as a thread of its own would take it.
    static ExtCodes::Split inThirds() {
        // The first member is the number of pieces and must agree with the calls in the lambda,
        // whose last argument is the piece number. The ranges are half open and leave no gap: n =
        // 10 gives 0-3, 3-6 and 6-10. For n = 2 the first piece is empty, so the body has to
        // accept an empty range. The pieces run one after another on the calling thread.
        return {3, [](std::size_t n, const auto& body) {
                    body(0, n / 3, 0);
                    body(n / 3, 2 * n / 3, 1);
                    body(2 * n / 3, n, 2);
                }};
    }
    bool passes(FilterCtx& ctx, std::string_view path) {
        // Adding a path that is already indexed returns its existing id, so add doubles as a
        // lookup here. A new path becomes a record without special attributes, which lets tests
        // name files that SetUp never created.
        const auto id = t.add(path);
        return ctx.passInner(id, *t.index.getRaw(id), false);
    }

    KeyedTree t;
    // Members are initialised in declaration order and env's initialiser reads roots, so roots has
    // to stay above env. The second root lies inside the first, which lets the glob cases check
    // that the longer root wins.
    std::vector<std::string> roots = {"/data", "/data/sub"};
    FilterEnv env{roots, nullptr};
};

// Each row goes through pass, so it is judged once by the record's name and once with extension
// codes lent, and both answers must agree.
TEST_F(Filters, EachKindAgainstMatchingAndOtherRecords) {
    struct Case {
        const char* query;
        const char* path;
        bool want;
    };
    const Case cases[] = {
        {"ext:md", "/data/README.MD", true},
        {"ext:md", "/data/notes.md", true},
        {"ext:md", "/data/.md", false},  // a leading dot only: no extension
        {"ext:md", "/data/md", false},
        {"ext:pdf,md", "/data/notes.md", true},
        {"!ext:md", "/data/.md", true},
        {"!ext:md", "/data/notes.md", false},
        {"ext:\xC3\xA4x", "/data/\xC3\x84rger.\xC3\x84X", true},
        {"ext:MD", "/data/README.MD", true},
        {"ext:md", "/data/trail.", false},  // an empty extension
        {"!ext:md", "/data/trail.", true},
        {"type:doc", "/data/trail.", false},
        {"ext:txt", "/data/a.json", false},
        {"!type:doc", "/data/b.txt", false},
        {"type:image", "/data/photo.JPG", true},
        {"!type:image", "/data/photo.JPG", false},
        {"type:image", "/data/jpg", false},
        {"!type:image", "/data/jpg", true},
        {"type:doc,web", "/data/a.json", true},
        {"type:video", "/data/a.json", false},
        {"size:100..200", "/data/README.MD", true},
        {"size:100..200", "/data/notes.md", true},
        {"size:100..200", "/data/src.txt", false},
        {"size:>150", "/data/notes.md", true},
        {"size:>150", "/data/README.MD", false},
        {"size:>150", "/data/huge", true},  // sizes above 2^63 - 1 count as that
        {"path:src", "/data/src/a.c", true},
        {"path:src", "/data/src.txt", false},
        {"path:DATA", "/data/src.txt", true},
        {"path:data", "/data", false},  // a root record's folder is "/"
        {"path:/", "/data", true},
        {"kind:dir", "/data/md", true},
        {"kind:file", "/data/md", false},
        {"kind:file", "/data/notes.md", true},
        {"kind:package", "/data/pkg.app", true},
        {"kind:link", "/data/link", true},
        {"kind:link", "/data/md", false},
        {"is:hidden", "/data/.md", true},
        {"is:hidden", "/data/notes.md", false},
        {"is:cloud", "/data/notes.md", false},
        {"!is:cloud", "/data/notes.md", true},
        {"is:local", "/data/notes.md", true},
        {"is:recent", "/data/notes.md", false},  // no recent-id set
        {"is:offline", "/data/notes.md", false},
        {"glob:*.log", "/data/a.log", true},
        {"glob:*.log", "/data/A.LOG", true},
        {"glob:*.log", "/data/b.txt", false},
        {"glob:build/*.o", "/data/build/x.o", true},
        {"glob:build/*.o", "/data/sub/build/x.o", true},  // below the longer root
        {"glob:build/*.o", "/data/deep/build/x.o", false},
        {"name:port", "/data/report.txt", true},
        {"name:PORT", "/data/report.txt", true},
        {"name:port", "/data/notes.md", false},
        {"tag:red", "/data/notes.md", false},  // no tag table
        {"sort:name", "/data/notes.md", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pass(c.query, c.path), c.want) << c.query << " on " << c.path;
    }
}

// One context tests records one after another as a search does: the answer
// a folder gave its first child serves its siblings, never another folder's
// children nor another path: atom.
TEST_F(Filters, PathAtomsAnswerEachFolderOnItsOwn) {
    auto q = parse("path:src !path:old");
    ASSERT_EQ(q->filter_count, 2u);
    FilterCtx ctx(t.index, *q, env);
    ctx.filters_present = true;
    // The visits switch between folders and come back to earlier ones, so an answer remembered for
    // the wrong folder would show. /data/src/old.c passes because "old" is in its name and not in
    // its folder, while /data/src/old/g.c fails on the negated atom. /data/old.txt fails because
    // its folder, /data, has no "src".
    const struct {
        const char* path;
        bool want;
    } cases[] = {
        {"/data/src/a.c", true},     {"/data/src/b.c", true},      {"/data/old/src/c.c", false},
        {"/data/src/old.c", true},   {"/data/old/src/d.c", false}, {"/data/src/e.c", true},
        {"/data/srcold/f.c", false}, {"/data/old.txt", false},     {"/data/src/old/g.c", false},
        {"/data/src/h.c", true},
    };
    for (const auto& c : cases) EXPECT_EQ(passes(ctx, c.path), c.want) << c.path;
}

TEST_F(Filters, ExtensionCodesLeaveUncoveredRecordsToTheirNames) {
    ExtCodes codes;
    // The codes are a snapshot of the index at this moment. They are looked up by record id, so a
    // record added later has an id at or beyond their size, which the assertion below makes sure
    // of.
    ASSERT_TRUE(codes.rebuild(t.index, ExtCacheKey{}, inThirds()));
    // Added after the codes were made: no code of its own.
    const std::uint32_t late = t.add("/data/late.pdf");
    ASSERT_GE(late, codes.codes().size());
    // notes.md was indexed in SetUp and so has a code. It is the covered counterpart to late.pdf,
    // and the loop judges both with the same context.
    const std::uint32_t notes = t.add("/data/notes.md");
    for (const char* text : {"ext:pdf", "type:doc", "!ext:md"}) {
        auto q = parse(text);
        FilterCtx ctx(t.index, *q, env);
        ctx.filters_present = true;
        ASSERT_TRUE(ctx.useExtCodes(codes.codes(), codes.exts()));
        // late.pdf passes all three, notes.md only as a document.
        EXPECT_TRUE(ctx.passInner(late, *t.index.getRaw(late), false)) << text;
        EXPECT_EQ(ctx.passInner(notes, *t.index.getRaw(notes), false),
                  std::string_view(text) == "type:doc")
            << text;
        // Dropped, every record is judged by its name again.
        ctx.dropExtCodes();
        EXPECT_TRUE(ctx.passInner(late, *t.index.getRaw(late), false)) << text;
        EXPECT_EQ(ctx.passInner(notes, *t.index.getRaw(notes), false),
                  std::string_view(text) == "type:doc")
            << text;
    }
}

// Extension atoms alone are answered from the codes without the records,
// as passInner answers them; anything else, and a record without a code (a
// dead one among them), is left to passInner.
TEST_F(Filters, ExtensionAtomsAloneAreJudgedByCodes) {
    // The record is marked dead before the codes are built, whereas late.pdf is added after. These
    // are the two ways in which a record can end up without a code.
    const std::uint32_t dead = t.add("/data/gone.pdf");
    ASSERT_TRUE(t.index.markDead(dead).ok());
    ExtCodes codes;
    ASSERT_TRUE(codes.rebuild(t.index, ExtCacheKey{}, inThirds()));
    const std::uint32_t late = t.add("/data/late.pdf");
    // A sort: term does not stop the codes from deciding, since it rejects nothing. A size: or
    // name: atom does, wherever it stands in the query, because an extension cannot answer it.
    const struct {
        const char* query;
        bool judged;
    } cases[] = {
        {"ext:md", true},           {"!ext:md", true},          {"type:doc !ext:pdf", true},
        {"ext:md sort:name", true}, {"ext:md size:>10", false}, {"name:port ext:md", false},
    };
    for (const auto& c : cases) {
        auto q = parse(c.query);
        FilterCtx ctx(t.index, *q, env);
        ctx.filters_present = true;
        EXPECT_FALSE(ctx.judgedByCodes()) << c.query << ": no codes lent";
        ASSERT_TRUE(ctx.useExtCodes(codes.codes(), codes.exts()));
        EXPECT_EQ(ctx.judgedByCodes(), c.judged) << c.query;
        if (!c.judged) continue;
        // The loop below skips a record when byCodes gives -1 for it. This check on a record known
        // to have a code keeps the loop from succeeding without comparing anything.
        EXPECT_GE(ctx.byCodes(t.add("/data/notes.md")), 0) << c.query;
        for (std::uint32_t id = 1; id <= t.index.lastId(); ++id) {
            // byCodes has three outcomes: -1 for undecided, 0 for rejected and a positive value
            // for accepted. Test for -1 before treating the result as a boolean, or undecided
            // would count as accepted.
            const int byCodes = ctx.byCodes(id);
            if (id == dead || id == late) {
                EXPECT_EQ(byCodes, -1) << c.query << " on " << id;
            } else if (byCodes >= 0) {
                EXPECT_EQ(byCodes != 0, ctx.passInner(id, *t.index.getRaw(id), false))
                    << c.query << " on " << t.index.name(*t.index.getRaw(id));
            }
        }
    }
}

TEST_F(Filters, ModificationTimeBoundsAreInclusive) {
    // dm:today serves only to obtain a modification time atom. Its bounds are replaced by fixed
    // numbers, so the result does not depend on the clock.
    auto q = parse("dm:today");
    ASSERT_EQ(q->filter_count, 1u);
    q->filters[0].min = 1000;
    q->filters[0].max = std::nullopt;
    FilterCtx ctx(t.index, *q, env);
    // notes.md has mtime 1000, equal to the lower bound, and passes. README.MD was given no mtime
    // and falls below it.
    EXPECT_TRUE(passes(ctx, "/data/notes.md"));
    EXPECT_FALSE(passes(ctx, "/data/README.MD"));
    // The bounds are changed under the same context, which must use the new values on the next
    // test. With no lower bound and 999 as the upper one, the two answers swap.
    q->filters[0].min = std::nullopt;
    q->filters[0].max = 999;
    EXPECT_FALSE(passes(ctx, "/data/notes.md"));
    EXPECT_TRUE(passes(ctx, "/data/README.MD"));
}

TEST_F(Filters, FailedAtomsAreIgnoredAndReported) {
    auto q = parse("ext:md in:@nowhere");
    ASSERT_EQ(q->filter_count, 2u);
    FilterCtx ctx(t.index, *q, env);
    const AnchorEnv anchors{t.index, roots, nullptr};
    // The first argument is the atom's index, and ctx.atoms[i] belongs to q->filters[i]. No
    // context folder is given, and the anchor name cannot be found.
    EXPECT_FALSE(ctx.resolveIn(1, anchors, std::nullopt));
    EXPECT_TRUE(ctx.atoms[1].failed);
    EXPECT_TRUE(ctx.filters_present);
    // filter_error holds the term's position plus one, which leaves 0 free to mean no error. A
    // failed term at the very start of the query therefore reports 1, as in the later tests.
    EXPECT_EQ(q->filter_error, q->filters[1].pos + 1);
    // The failed in: restricts nothing; ext:md still does.
    EXPECT_TRUE(passes(ctx, "/data/notes.md"));
    EXPECT_FALSE(passes(ctx, "/data/b.txt"));
}

TEST_F(Filters, InAnchorsAndContextFolder) {
    auto q = parse("in:src !in:.");
    FilterCtx ctx(t.index, *q, env);
    const AnchorEnv anchors{t.index, roots, nullptr};
    ASSERT_TRUE(ctx.resolveIn(0, anchors, std::nullopt));
    // The context folder need not exist any more. Resolution climbs from /data/build/gone/away to
    // the nearest indexed ancestor, /data/build, and anchors there.
    ASSERT_TRUE(ctx.resolveIn(1, anchors, std::string_view("/data/build/gone/away")));
    EXPECT_EQ(ctx.atoms[1].anchor.list()[0], t.add("/data/build"));
    // a.c lies below the src anchor and outside /data/build, so it meets both terms. src.txt only
    // shares the beginning of its name with the folder and is not inside it.
    EXPECT_TRUE(passes(ctx, "/data/src/a.c"));
    EXPECT_FALSE(passes(ctx, "/data/src.txt"));
    // No context folder: a failed term.
    auto q2 = parse("in:.");
    FilterCtx ctx2(t.index, *q2, env);
    EXPECT_FALSE(ctx2.resolveIn(0, anchors, std::nullopt));
    EXPECT_EQ(q2->filter_error, 1u);
}

TEST_F(Filters, RegularExpressionsOnNameOrPath) {
    auto q = parse("re:^rep pathre:/sub/");
    ASSERT_EQ(q->filter_count, 2u);
    FilterCtx ctx(t.index, *q, env);
    // The test compiles the programs itself, because parsing the query leaves them empty. An atom
    // without a program rejects the record, unlike a failed atom, which is skipped.
    ASSERT_TRUE(ctx.atoms[0].prog.compile("^rep").ok());
    EXPECT_FALSE(passes(ctx, "/data/report.txt"));  // the path atom has no program yet
    ASSERT_TRUE(ctx.atoms[1].prog.compile("(?i)/SUB/").ok());
    // Now the path atom has a program, and it rejects: /data/report.txt contains no /sub/ in any
    // case. Marking that atom failed below leaves the name atom alone to decide.
    EXPECT_FALSE(passes(ctx, "/data/report.txt"));
    ctx.atoms[1].failed = true;
    EXPECT_TRUE(passes(ctx, "/data/report.txt"));
    EXPECT_FALSE(passes(ctx, "/data/notes.md"));
    ctx.atoms[1].failed = false;
    ctx.atoms[0].failed = true;
    // With the roles swapped, x.o passes although its name does not start with "rep", because only
    // the path atom still counts and its path contains /sub/.
    EXPECT_TRUE(passes(ctx, "/data/sub/build/x.o"));
}

TEST_F(Filters, PathAtomsSeeEachRecordsOwnPathWhateverTheOrder) {
    // One context tests records one after another; siblings, cousins of the
    // same name and a root in between must each be judged on their own path.
    auto q = parse("pathre:^/data/(a|b)/x$");
    FilterCtx ctx(t.index, *q, env);
    ASSERT_TRUE(ctx.atoms[0].prog.compile("^/data/(a|b)/x$").ok());
    // /data/a/x and /data/b/x share a name but not a folder, and /data/a/x comes up again after
    // other folders. /data/a/x/x tells a nested record from its parent, whose path matches the
    // pattern.
    const std::pair<const char*, bool> visits[] = {
        {"/data/a/x", true}, {"/data/a/y", false}, {"/data/b/x", true},    {"/data/a/x", true},
        {"/data", false},    {"/data/b", false},   {"/data/a/x/x", false}, {"/data/b/x", true},
    };
    for (const auto& [path, want] : visits) EXPECT_EQ(passes(ctx, path), want) << path;

    // Below the root "/" no second "/" is put after it.
    KeyedTree top;
    top.root("/");
    auto g = parse("glob:etc/*.conf");
    FilterCtx globs(top.index, *g, FilterEnv{});
    globs.filters_present = true;
    // The pattern is matched against what follows "/", so /etc/a.conf is seen as etc/a.conf.
    // /a.conf fails because it has no etc folder in its path.
    const std::pair<const char*, bool> globVisits[] = {
        {"/etc/a.conf", true}, {"/etc/b.txt", false}, {"/a.conf", false}, {"/etc/c.conf", true}};
    for (const auto& [path, want] : globVisits) {
        const auto id = top.add(path);
        EXPECT_EQ(globs.passInner(id, *top.index.getRaw(id), false), want) << path;
    }
}

TEST_F(Filters, RepositoryTagsAndMeaning) {
    const auto notes = t.add("/data/notes.md");
    const auto readme = t.add("/data/README.MD");
    // getMut can fail or give a null pointer, so both are checked before the record is written
    // through.
    auto rec = t.index.getMut(notes);
    ASSERT_TRUE(rec.ok() && *rec);
    (*rec)->repo_id = 3;

    tags::Table table;
    tags::RawTags raw;
    raw.push("red");
    raw.push("blue");
    ASSERT_TRUE(table.put(notes, raw).ok());
    // The table is put into env before the context is built from it. It is a local while env
    // belongs to the fixture, so env must not be used once this test body has ended.
    env.tags = &table;

    auto q = parse("repo:x tag:red,green !tag:gone sem:meaning");
    ASSERT_EQ(q->filter_count, 4u);
    FilterCtx ctx(t.index, *q, env);
    // Nothing in this test resolves repository or tag names, so their ids are filled in by hand.
    // tag:red,green gets a count of 1 because only "red" is in the table. One matching tag is
    // enough, so notes.md still passes.
    ctx.atoms[0].repo = 3;
    ctx.atoms[1].tags[0] = table.idOf("red");
    ctx.atoms[1].tag_count = 1;
    ctx.atoms[2].tag_count = 0;  // names no known tag: rejects everything, admits when negated
    // Successive semantic lists are intersected, not joined: 99 is missing from the second list
    // and drops out, leaving readme and notes. The different order of the two lists must not
    // matter.
    const Ids first = {readme, notes, 99}, second = {notes, readme};
    ASSERT_TRUE(ctx.addSemantic(first).ok());
    ASSERT_TRUE(ctx.addSemantic(second).ok());
    EXPECT_EQ(ctx.semantic_ids, (Ids{readme, notes}));
    EXPECT_TRUE(ctx.semantic_restricted);
    EXPECT_TRUE(passes(ctx, "/data/notes.md"));
    EXPECT_FALSE(passes(ctx, "/data/README.MD"));  // other repository, no tags

    // notes.md still has repository 3 and meets the other atoms, so this change alone turns its
    // answer around.
    ctx.atoms[0].repo = kNoRepo;  // "repo:." without an active repository
    EXPECT_FALSE(passes(ctx, "/data/notes.md"));
}

TEST_F(Filters, RecentFiles) {
    IdSet recent;
    ASSERT_TRUE(recent.insert(t.add("/data/b.txt")).ok());
    auto q = parse("is:recent");
    FilterCtx ctx(t.index, *q, env);
    // The context borrows the set through a pointer, so the set has to outlive it. With no set at
    // all, is:recent rejects the record, as the table of cases near the top shows.
    ctx.recent = &recent;
    EXPECT_TRUE(passes(ctx, "/data/b.txt"));
    EXPECT_FALSE(passes(ctx, "/data/a.log"));
}

TEST(FilterOffline, UnpluggedVolumesStayHiddenUnlessAskedFor) {
    KeyedTree t;
    t.root("/data");
    const auto usb = t.root("/media/usb");
    const auto onUsb = t.add("/media/usb/photos/a.jpg");
    const auto local = t.add("/data/b.jpg");
    const auto flagged = t.add("/data/c.jpg", {.flags = tarnix::index::flag::offline});
    // The fake volume table: one unplugged volume, another whose root is not indexed.
    const std::vector<std::string> offline = {"/media/usb", "/media/other"};
    std::array<std::uint32_t, kMaxOfflineRoots> ids{};
    // Offline volume paths are turned into root record ids and the number found is returned.
    // /media/other has no root record and is skipped, so n is 1. Only the first n entries of ids
    // are meaningful, which is why the calls below pass first(n) and not the whole array.
    const std::size_t n = offlineRoots(t.index, offline, ids);
    ASSERT_EQ(n, 1u);
    ASSERT_EQ(ids[0], usb);

    // Builds a new context for each question, so no state carries over. Setting offline roots must
    // switch filters_present on by itself, even for the empty query used below; otherwise records
    // of unplugged volumes would get past a search without filters.
    const auto check = [&](std::string_view text, bool allowed, std::uint32_t id) {
        auto q = parse(text);
        FilterCtx ctx(t.index, *q, {});
        ctx.setOfflineRoots(std::span(ids).first(n));
        EXPECT_TRUE(ctx.filters_present);
        ctx.offline_allowed = allowed;
        return ctx.passInner(id, *t.index.getRaw(id), false);
    };
    // The image on the unplugged volume matches type:image and is still rejected, because its root
    // is offline and offline records are not allowed. The root record itself is hidden in the same
    // way.
    EXPECT_FALSE(check("type:image", false, onUsb));
    EXPECT_TRUE(check("type:image", false, local));
    EXPECT_FALSE(check("", false, usb));
    // is:offline (which lets offline records through) finds them, and only them.
    EXPECT_TRUE(check("is:offline", true, onUsb));
    EXPECT_FALSE(check("is:offline", true, local));
    // This record is on a plugged-in volume but carries the offline flag. is:offline accepts
    // either sign: the flag or an unplugged root.
    EXPECT_TRUE(check("is:offline", true, flagged));
    EXPECT_FALSE(check("!is:offline", false, onUsb));

    // on: with the volume's name anchors its root and lets its records through.
    const Volume volumes[] = {{"USB", "/media/usb", 9}};
    auto q = parse("on:usb");
    FilterCtx ctx(t.index, *q, {});
    ctx.setOfflineRoots(std::span(ids).first(n));
    // The name is matched without regard to case, as "usb" finds "USB". Resolving the term also
    // sets offline_allowed, without which the anchored volume's own records would stay hidden.
    ASSERT_TRUE(ctx.resolveOn(0, volumes));
    EXPECT_TRUE(ctx.offline_allowed);
    EXPECT_TRUE(ctx.passInner(onUsb, *t.index.getRaw(onUsb), false));
    EXPECT_FALSE(ctx.passInner(local, *t.index.getRaw(local), false));
    auto q2 = parse("!on:elsewhere");
    FilterCtx ctx2(t.index, *q2, {});
    // An unknown volume name fails the term, and a failed term must not let offline records
    // through.
    EXPECT_FALSE(ctx2.resolveOn(0, volumes));
    EXPECT_FALSE(ctx2.offline_allowed);
    EXPECT_EQ(q2->filter_error, 1u);
}

// A content store scripted by the test: it returns `neg` for the negated
// terms and `pos` for the positive ones, counting only what the predicate
// accepts, and remembers every call.
class FakeContent final : public ContentMatcher {
  public:
    struct Call {
        // The terms are copied into strings, so checks made after the call do not rely on the
        // views passed in. For the predicate, only whether there was one is kept.
        std::vector<std::string> terms;
        bool all;
        unsigned limit;
        bool pred;
    };
    Status matchIds(std::span<const std::string_view> terms, bool all, unsigned limit,
                    const RowPredicate* pred, std::vector<std::uint32_t>& out) override {
        // The call is recorded before any scripted error is returned, so failed calls count in
        // calls.size() too.
        calls.push_back({{terms.begin(), terms.end()}, all, limit, pred != nullptr});
        // `all` tells the two kinds of request apart: positive terms must all match, while one
        // negated term is enough to exclude. An error returns before anything is written to out.
        if (all ? posError : negError) return all ? *posError : *negError;
        unsigned n = 0;
        for (const std::uint32_t id : all ? pos : neg) {
            // n counts accepted ids only. With a limit of 2 and a predicate that refuses the first
            // id, the second and third are still returned; a limit of 0 returns nothing.
            if (n == limit) break;
            if (pred && !(*pred)(id)) continue;
            out.push_back(id);
            ++n;
        }
        return {};
    }
    Ids neg, pos;
    std::optional<Error> negError, posError;
    std::vector<Call> calls;
};

TEST_F(Filters, ContentWithoutStoreFailsItsAtoms) {
    auto q = parse("ext:md content:alpha !content:beta");
    FilterCtx ctx(t.index, *q, env);
    // A missing store is not an error for the whole search: the call succeeds, both content atoms
    // are marked failed and ext:md alone decides. The reported position is that of the first
    // failed term.
    ASSERT_TRUE(ctx.applyContent(nullptr, false).ok());
    EXPECT_TRUE(ctx.atoms[1].failed && ctx.atoms[2].failed);
    EXPECT_EQ(q->filter_error, q->filters[1].pos + 1);
    EXPECT_TRUE(passes(ctx, "/data/notes.md"));
}

TEST_F(Filters, ContentOfAnEmptyStore) {
    EmptyContent empty;
    auto q = parse("content:alpha");
    FilterCtx ctx(t.index, *q, env);
    // Unlike a missing store, an empty one gives a valid answer of no matches. The restriction
    // therefore stays on and rejects the record.
    ASSERT_TRUE(ctx.applyContent(&empty, false).ok());
    EXPECT_TRUE(ctx.content_restricted);
    EXPECT_FALSE(passes(ctx, "/data/notes.md"));
    // A negated term with no match excludes nothing.
    auto q2 = parse("!content:alpha");
    FilterCtx ctx2(t.index, *q2, env);
    ASSERT_TRUE(ctx2.applyContent(&empty, false).ok());
    EXPECT_FALSE(ctx2.content_restricted);
    EXPECT_TRUE(passes(ctx2, "/data/notes.md"));
}

TEST_F(Filters, ContentMatchesCountOnlyRecordsPassingTheOtherFilters) {
    const auto notes = t.add("/data/notes.md");
    const auto readme = t.add("/data/README.MD");
    const auto txt = t.add("/data/b.txt");
    const auto root = t.add("/data");
    FakeContent store;
    store.neg = {readme};
    // The ids that must be refused come before the one that counts, so notes is found only if the
    // predicate skips the others without stopping.
    store.pos = {root, txt, readme, notes};
    auto q = parse("content:alpha ext:md content:\"two words\" !content:beta");
    FilterCtx ctx(t.index, *q, env);
    ASSERT_TRUE(ctx.applyContent(&store, true).ok());
    // The negated terms are asked first, in one call without a predicate. Their ids must be known
    // before the positive call, whose predicate leaves excluded records out of the count. Swapping
    // the calls would let README.MD use up part of the limit.
    ASSERT_EQ(store.calls.size(), 2u);
    EXPECT_EQ(store.calls[0].terms, (std::vector<std::string>{"beta"}));
    EXPECT_FALSE(store.calls[0].all);
    EXPECT_EQ(store.calls[0].limit, 100'000u);
    EXPECT_FALSE(store.calls[0].pred);
    // The positive terms travel together even though ext:md stands between them in the query, and
    // the quoted phrase arrives as one term without its quotes.
    EXPECT_EQ(store.calls[1].terms, (std::vector<std::string>{"alpha", "two words"}));
    EXPECT_TRUE(store.calls[1].all);
    // The second argument of applyContent selects this limit: true gives 20,000 here, while false
    // gives 200 in the failure test below.
    EXPECT_EQ(store.calls[1].limit, 20'000u);
    // The root record, the text file (ext:md) and the excluded README are not counted.
    EXPECT_EQ(ctx.content_ids, (Ids{notes}));
    EXPECT_TRUE(ctx.content_restricted);
    EXPECT_TRUE(passes(ctx, "/data/notes.md"));
    EXPECT_FALSE(passes(ctx, "/data/README.MD"));
    EXPECT_TRUE(ctx.contentPred(notes));
    EXPECT_FALSE(ctx.contentPred(root));
    // An id that is not in the index has to be refused, not looked up blindly, since a content
    // store may return ids the index does not hold. A record that has died is refused too, even
    // though it was accepted a moment ago.
    EXPECT_FALSE(ctx.contentPred(12345));
    ASSERT_TRUE(t.index.markDead(notes).ok());
    EXPECT_FALSE(ctx.contentPred(notes));
}

TEST_F(Filters, ContentStoreFailures) {
    enginetest::LogCapture log;
    {
        // A refused positive term fails those atoms and lifts the restriction.
        FakeContent store;
        store.posError = Error::BadQuery;
        auto q = parse("content:alpha");
        FilterCtx ctx(t.index, *q, env);
        ASSERT_TRUE(ctx.applyContent(&store, false).ok());
        EXPECT_EQ(store.calls[0].limit, 200u);
        EXPECT_TRUE(ctx.atoms[0].failed);
        EXPECT_FALSE(ctx.content_restricted);
        EXPECT_EQ(q->filter_error, 1u);
    }
    {
        // Any other failure keeps the restriction with nothing matched.
        FakeContent store;
        store.pos = {t.add("/data/notes.md")};
        store.posError = Error::IoError;
        auto q = parse("content:alpha");
        FilterCtx ctx(t.index, *q, env);
        // The call still reports success. The failure shows only in the log and in a search that
        // finds nothing, and the atom is not marked failed, because the term itself was not
        // refused.
        ASSERT_TRUE(ctx.applyContent(&store, false).ok());
        EXPECT_FALSE(ctx.atoms[0].failed);
        EXPECT_TRUE(ctx.content_restricted);
        EXPECT_FALSE(passes(ctx, "/data/notes.md"));
        EXPECT_TRUE(log.has("content filter failed: IoError"));
    }
    {
        // A refused negated term fails only the negated atoms.
        FakeContent store;
        store.negError = Error::BadQuery;
        store.pos = {t.add("/data/notes.md")};
        auto q = parse("!content:beta content:alpha");
        FilterCtx ctx(t.index, *q, env);
        ASSERT_TRUE(ctx.applyContent(&store, false).ok());
        EXPECT_TRUE(ctx.atoms[0].failed);
        EXPECT_FALSE(ctx.atoms[1].failed);
        // With the negated atom ignored, the positive call still runs and its match decides.
        EXPECT_TRUE(passes(ctx, "/data/notes.md"));
    }
    {
        // Any other failure of the negated terms ends the pass before the positive ones.
        FakeContent store;
        store.negError = Error::IoError;
        auto q = parse("!content:beta content:alpha");
        FilterCtx ctx(t.index, *q, env);
        ASSERT_TRUE(ctx.applyContent(&store, false).ok());
        EXPECT_EQ(store.calls.size(), 1u);
        // applyContent returned success, yet nothing passes: the exclusions are unknown, so no
        // record is let through on the strength of the positive term alone.
        EXPECT_FALSE(passes(ctx, "/data/notes.md"));
    }
}

// A query of filters only: the records come from the extension cache and
// pass through the filters, newest first.
TEST(FilterOnly, ExtensionListThenFilters) {
    KeyedTree t;
    t.root("/data");
    const auto big = t.add("/data/big.md", {.size = 5000, .mtime = 30});
    t.add("/data/small.md", {.size = 10, .mtime = 40});
    const auto older = t.add("/data/older.MD", {.size = 9000, .mtime = 20});
    t.add("/data/big.txt", {.size = 9000, .mtime = 50});

    auto q = parse("ext:md size:>1k");
    // Without a plain word there is nothing to look up by name, so candidates gives an empty
    // result and not an error. The records have to come from the extension cache instead.
    ASSERT_EQ(q->word_count, 0u);
    Lists lists;
    auto cands = candidates(t.index, *q, lists);
    ASSERT_TRUE(cands.ok());
    EXPECT_TRUE(cands->empty());

    ExtCache cache;
    ASSERT_TRUE(cache.rebuild(t.index, {}).ok());
    Ids order;
    // The union keeps the newest record first, and .MD falls under md. By mtime the order is
    // small.md (40), big.md (30), older.MD (20); big.txt is newer than all of them but has another
    // extension.
    ASSERT_TRUE(unionExtNames(cache, q->filters[0].valueList(), order).ok());
    FilterCtx ctx(t.index, *q, {});
    Ids hits;
    for (const std::uint32_t id : order) {
        if (ctx.passInner(id, *t.index.getRaw(id), false)) hits.push_back(id);
    }
    // small.md, with 10 bytes, fails the size filter. The loop keeps the order of the list, so big
    // (30) stays ahead of older (20).
    EXPECT_EQ(hits, (Ids{big, older}));
}

TEST(FilterIdSet, InsertAndLookup) {
    IdSet s;
    EXPECT_TRUE(s.empty());
    // 0 is checked both as absent from an empty set and, below, as a member. A set that used 0 to
    // mark free slots would fail one of the two.
    EXPECT_FALSE(s.contains(0));
    for (std::uint32_t i = 0; i < 5000; i += 3) ASSERT_TRUE(s.insert(i).ok());
    ASSERT_TRUE(s.insert(3).ok());  // already there
    // The multiples of 3 from 0 to 4998 number 4998 / 3 + 1 = 1667. Inserting 3 again succeeds but
    // must not raise the count.
    EXPECT_EQ(s.size(), 1667u);
    for (std::uint32_t i = 0; i < 5000; ++i) EXPECT_EQ(s.contains(i), i % 3 == 0) << i;
    s.clear();
    EXPECT_FALSE(s.contains(3));
}

}  // namespace
}  // namespace tarnix::search
