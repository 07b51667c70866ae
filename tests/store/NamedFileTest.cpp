#include "store/NamedFile.h"
#include "store/Texts.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kordemon;
using kordemon::testing::readFile;
using kordemon::testing::TemporaryFolder;
using kordemon::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Permissions matter only for a user without root's overrides: as root the write runs in a child
// that has become this user; otherwise the test's own user writes and rows needing a second
// owner are skipped.
constexpr uid_t kUnprivileged = 65534;
const bool kAsRoot = ::geteuid() == 0;
const uid_t kWriter = kAsRoot ? kUnprivileged : ::geteuid();
const gid_t kWriterGroup = kAsRoot ? kUnprivileged : ::getegid();
constexpr uid_t kOtherUser = 0;
constexpr gid_t kOtherGroup = 0;

struct stat statOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

void makeFile(const fs::path& path, mode_t mode, uid_t owner, gid_t group) {
    writeFile(path, "old");
    if (::chown(path.c_str(), owner, group) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot prepare " + path.string());
}

void makeFolder(const fs::path& path, mode_t mode, uid_t owner) {
    fs::create_directories(path);
    if (::chown(path.c_str(), owner, kAsRoot ? owner : static_cast<gid_t>(-1)) != 0 ||
        ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot prepare " + path.string());
}

// Writes "new" into the path as the writer, with umask 022; the error text, or "" on success.
std::string writeAsTheUser(const fs::path& path) {
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::umask(022);
        if (kAsRoot && (::setgroups(0, nullptr) != 0 ||
                        ::setresgid(kWriterGroup, kWriterGroup, kWriterGroup) != 0 ||
                        ::setresuid(kWriter, kWriter, kWriter) != 0))
            ::_exit(2);
        std::string result;
        try {
            writeNamedFile(
                path.string(), "new", {},
                {[](const std::string& reason) { return Error("cannot: " + reason); },
                 [](const std::string& reason) { return Error("write failed: " + reason); }});
        } catch (const Error& error) {
            result = error.what();
        }
        const bool sent = writeAllBytes(channel[1], result);
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the writing child failed");
    return result;
}

// The layout every case starts from: the user's own folder, a folder everyone may write, a
// sticky one like /tmp, and another user's folder.
struct Place {
    explicit Place(const fs::path& root)
        : mine(root / "mine")
        , shared(root / "shared")
        , sticky(root / "sticky")
        , locked(root / "locked") {
        makeFolder(root.parent_path(), 0755, ::geteuid());
        makeFolder(root, 0755, ::geteuid());
        makeFolder(mine, 0755, kWriter);
        makeFolder(shared, 0777, kOtherUser);
        makeFolder(sticky, 01777, kOtherUser);
        makeFolder(locked, 0755, kAsRoot ? kOtherUser : kWriter);
    }
    fs::path mine, shared, sticky, locked;
};

// A path of exactly 4,095 characters, the longest the system takes, in a folder of the user's.
fs::path longestPath(const fs::path& start) {
    std::string folder = start.string();
    while (4095 - folder.size() - 1 > 255)
        folder += "/" + std::string(200, 'd');
    makeFolder(folder, 0755, kWriter);
    return fs::path(folder) / std::string(4095 - folder.size() - 1, 'n');
}

struct Case {
    const char* name;
    bool needsOtherUser;
    // Prepares the files and gives the name to write to.
    std::function<fs::path(const Place&)> prepare;
    std::string expectedError;
    // Checks the files after the write.
    std::function<void(const Place&, const fs::path&)> verify;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

void expectContent(const fs::path& path, const std::string& content) {
    EXPECT_EQ(readFile(path), content) << path;
}

void expectOwner(const fs::path& path, uid_t owner, gid_t group) {
    EXPECT_EQ(statOf(path).st_uid, owner) << path;
    EXPECT_EQ(statOf(path).st_gid, group) << path;
}

void expectMode(const fs::path& path, mode_t mode) {
    EXPECT_EQ(statOf(path).st_mode & 07777, mode) << path;
}

const Case kCases[] = {
    {"NewFileGetsTheUmask", false, [](const Place& p) { return p.mine / "new.bmp"; }, "",
     [](const Place&, const fs::path& written) {
         expectContent(written, "new");
         expectMode(written, 0644);
         expectOwner(written, kWriter, kWriterGroup);
     }},
    {"OwnFileIsReplacedWithItsMode", false,
     [](const Place& p) {
         makeFile(p.mine / "own.bmp", 0600, kWriter, kWriterGroup);
         return p.mine / "own.bmp";
     },
     "",
     [](const Place&, const fs::path& written) {
         expectContent(written, "new");
         expectMode(written, 0600);
     }},
    {"ReadOnlyFileIsRefused", false,
     [](const Place& p) {
         makeFile(p.mine / "ro.bmp", 0444, kWriter, kWriterGroup);
         return p.mine / "ro.bmp";
     },
     "cannot: Permission denied",
     [](const Place&, const fs::path& written) {
         expectContent(written, "old");
         expectMode(written, 0444);
     }},
    {"OtherUsersFileInSharedFolderIsRefused", true,
     [](const Place& p) {
         makeFile(p.shared / "theirs.bmp", 0640, kOtherUser, kOtherGroup);
         return p.shared / "theirs.bmp";
     },
     "cannot: Permission denied",
     [](const Place&, const fs::path& written) {
         expectContent(written, "old");
         expectOwner(written, kOtherUser, kOtherGroup);
     }},
    {"SymlinkWritesItsTarget", false,
     [](const Place& p) {
         makeFile(p.mine / "target.bmp", 0644, kWriter, kWriterGroup);
         fs::create_symlink("target.bmp", p.mine / "link.bmp");
         return p.mine / "link.bmp";
     },
     "",
     [](const Place& p, const fs::path& written) {
         EXPECT_TRUE(fs::is_symlink(written));
         expectContent(p.mine / "target.bmp", "new");
     }},
    {"DanglingSymlinkMakesItsTarget", false,
     [](const Place& p) {
         fs::create_symlink("made.bmp", p.mine / "dangling.bmp");
         return p.mine / "dangling.bmp";
     },
     "",
     [](const Place& p, const fs::path& written) {
         EXPECT_TRUE(fs::is_symlink(written));
         expectContent(p.mine / "made.bmp", "new");
     }},
    {"HardLinkStaysOneFile", false,
     [](const Place& p) {
         makeFile(p.mine / "a.bmp", 0644, kWriter, kWriterGroup);
         fs::create_hard_link(p.mine / "a.bmp", p.mine / "b.bmp");
         return p.mine / "a.bmp";
     },
     "",
     [](const Place& p, const fs::path& written) {
         expectContent(written, "new");
         expectContent(p.mine / "b.bmp", "new");
         EXPECT_EQ(statOf(written).st_nlink, 2u);
     }},
    {"HardLinkedLongerFileKeepsNoOldTail", false,
     [](const Place& p) {
         makeFile(p.mine / "long.bmp", 0644, kWriter, kWriterGroup);
         writeFile(p.mine / "long.bmp", "old content, longer than the new");
         fs::create_hard_link(p.mine / "long.bmp", p.mine / "other.bmp");
         return p.mine / "long.bmp";
     },
     "",
     [](const Place& p, const fs::path& written) {
         expectContent(written, "new");
         expectContent(p.mine / "other.bmp", "new");
     }},
    {"OtherUsersWritableFileKeepsItsOwner", true,
     [](const Place& p) {
         makeFile(p.shared / "open.bmp", 0666, kOtherUser, kOtherGroup);
         return p.shared / "open.bmp";
     },
     "",
     [](const Place&, const fs::path& written) {
         expectContent(written, "new");
         expectOwner(written, kOtherUser, kOtherGroup);
     }},
    {"OwnFileKeepsAGroupTheUserIsNotIn", true,
     [](const Place& p) {
         makeFile(p.mine / "group.bmp", 0664, kWriter, kOtherGroup);
         return p.mine / "group.bmp";
     },
     "",
     [](const Place&, const fs::path& written) {
         expectContent(written, "new");
         expectOwner(written, kWriter, kOtherGroup);
     }},
    {"SetIdBitsAreNotCarriedOntoNewContent", false,
     [](const Place& p) {
         makeFile(p.mine / "tool", 06755, kWriter, kWriterGroup);
         return p.mine / "tool";
     },
     "",
     [](const Place&, const fs::path& written) {
         expectContent(written, "new");
         expectMode(written, 0755);
     }},
    {"WritableFileInAFolderTheUserCannotWrite", true,
     [](const Place& p) {
         makeFile(p.locked / "mine.bmp", 0644, kWriter, kWriterGroup);
         return p.locked / "mine.bmp";
     },
     "", [](const Place&, const fs::path& written) { expectContent(written, "new"); }},
    {"OtherUsersWritableFileInStickyFolder", true,
     [](const Place& p) {
         makeFile(p.sticky / "open.bmp", 0666, kOtherUser, kOtherGroup);
         return p.sticky / "open.bmp";
     },
     "",
     [](const Place&, const fs::path& written) {
         expectContent(written, "new");
         expectOwner(written, kOtherUser, kOtherGroup);
     }},
    {"LongestName", false,
     [](const Place& p) {
         makeFile(p.mine / std::string(255, 'n'), 0644, kWriter, kWriterGroup);
         return p.mine / std::string(255, 'n');
     },
     "", [](const Place&, const fs::path& written) { expectContent(written, "new"); }},
    {"LongestPathOfAnExistingFile", false,
     [](const Place& p) {
         const fs::path path = longestPath(p.mine);
         makeFile(path, 0644, kWriter, kWriterGroup);
         return path;
     },
     "", [](const Place&, const fs::path& written) { expectContent(written, "new"); }},
    {"LongestPathOfANewFile", false, [](const Place& p) { return longestPath(p.mine); }, "",
     [](const Place&, const fs::path& written) { expectContent(written, "new"); }},
};

class NamedFileTest : public ::testing::TestWithParam<Case> {};

TEST_P(NamedFileTest, WritesTheNamedFileAsCarefulEditorsDo) {
    const Case& c = GetParam();
    if (c.needsOtherUser && !kAsRoot)
        GTEST_SKIP() << "preparing another user's file needs root";
    TemporaryFolder temporary;
    const Place place(temporary.path() / "place");
    const fs::path target = c.prepare(place);
    EXPECT_EQ(writeAsTheUser(target), c.expectedError);
    c.verify(place, target);
    for (const auto& entry : fs::directory_iterator(fs::canonical(target.parent_path())))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "stray " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, NamedFileTest, ::testing::ValuesIn(kCases),
                         kordemon::testing::RowName());

// A writer that fails half-way, by returning false or by throwing, must leave the files as they
// were: an existing file whole, a new name absent, nothing stray beside them.
struct FailingWriter {
    const char* name;
    bool fileExists;
    bool throws;
    // A second name makes the file one that is written in place.
    bool linked = false;
};

class FailedWriteTest : public ::testing::TestWithParam<FailingWriter> {};

TEST_P(FailedWriteTest, LeavesTheFilesAsTheyWere) {
    const FailingWriter& c = GetParam();
    TemporaryFolder folder;
    const fs::path target = folder.path() / "sheet.pdf";
    if (c.fileExists)
        writeFile(target, "old");
    if (c.linked)
        fs::create_hard_link(target, folder.path() / "second name.pdf");
    const ContentWriter writer = [&](int fd) {
        writeAllBytes(fd, "half");
        if (c.throws)
            throw std::runtime_error("the writer's own reason");
        errno = ENOSPC;
        return false;
    };
    const NamedFileErrors errors{
        [](const std::string& reason) { return Error("cannot: " + reason); },
        [](const std::string& reason) { return Error("failed: " + reason); }};
    std::string error;
    try {
        writeNamedFile(target.string(), writer, {}, errors);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, c.throws ? "the writer's own reason" : "failed: " + systemText(ENOSPC));
    if (c.fileExists)
        EXPECT_EQ(readFile(target), "old");
    else
        EXPECT_FALSE(fs::exists(target));
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_TRUE(entry.path() == target || c.linked) << "stray " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FailedWriteTest,
    ::testing::Values(FailingWriter{"NewFileWriterFails", false, false},
                      FailingWriter{"NewFileWriterThrows", false, true},
                      FailingWriter{"OldFileWriterFails", true, false},
                      FailingWriter{"OldFileWriterThrows", true, true},
                      FailingWriter{"LinkedFileWriterFails", true, false, true},
                      FailingWriter{"LinkedFileWriterThrows", true, true, true}),
    kordemon::testing::RowName());

// A name that cannot be replaced by a rename, here a file mounted over, is written in place; the
// writer still runs once, since a writer may report progress or warnings as it goes.
TEST(NamedFileWriter, RunsOnceWhenTheNameCannotBeReplaced) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "sheet.pdf";
    const fs::path mounted = folder.path() / "mounted.pdf";
    writeFile(target, "old");
    writeFile(mounted, "old");
    const std::string bind = "mount --bind " + mounted.string() + " " + target.string();
    if (std::system((bind + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no bind mount here";
    int runs = 0;
    const ContentWriter writer = [&runs](int fd) {
        ++runs;
        return writeAllBytes(fd, "new");
    };
    const auto error = [](const std::string& reason) { return Error(reason); };
    EXPECT_NO_THROW(writeNamedFile(target.string(), writer, {}, {error, error}));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(readFile(target), "new");
    std::system(("umount " + target.string()).c_str());
    EXPECT_EQ(readFile(mounted), "new");
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "stray " << entry.path();
}

// Where a replaced file goes: a folder of the test's own, reached by a rename, with what the
// writer was doing at the time of each call.
struct RecordedSetAside {
    explicit RecordedSetAside(fs::path folder)
        : trash(std::move(folder)) {
        fs::create_directories(trash);
    }

    SetAside hooks() {
        return {[this](const std::string& path) -> std::optional<std::string> {
                    movedAway.push_back(path);
                    const fs::path to = trash / fs::path(path).filename();
                    beforeMove(path);
                    fs::rename(path, to);
                    afterMove(path);
                    return to.string();
                },
                [this](const std::string& movedTo, const std::string& path) {
                    beforePutBack(path);
                    fs::rename(movedTo, path);
                    ++putBack;
                }};
    }

    fs::path trash;
    std::vector<std::string> movedAway;
    int putBack = 0;
    std::function<void(const fs::path&)> beforeMove = [](const fs::path&) {};
    std::function<void(const fs::path&)> afterMove = [](const fs::path&) {};
    std::function<void(const fs::path&)> beforePutBack = [](const fs::path&) {};
};

const NamedFileErrors kPlainErrors{
    [](const std::string& reason) { return Error("cannot: " + reason); },
    [](const std::string& reason) { return Error("failed: " + reason); }};

// The old file goes only once the new content is whole and synced beside it, and the new content
// then takes the name.
TEST(NamedFileSetAside, TakesTheOldFileOnlyOnceTheNewContentIsWhole) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "copy.bmp";
    writeFile(target, "old");
    RecordedSetAside setAside(folder.path() / "trash");
    std::vector<std::string> besideAtTheMove;
    setAside.beforeMove = [&](const fs::path&) {
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().front() == '.')
                besideAtTheMove.push_back(readFile(entry.path()));
    };
    writeNamedFile(target.string(), "new", {}, kPlainErrors, setAside.hooks());
    EXPECT_EQ(setAside.movedAway, std::vector<std::string>{target.string()});
    EXPECT_EQ(besideAtTheMove, std::vector<std::string>{"new"});
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(readFile(setAside.trash / "copy.bmp"), "old");
    EXPECT_EQ(setAside.putBack, 0);
}

// Nothing is set aside where nothing is replaced, or where the file is written in place.
TEST(NamedFileSetAside, LeavesNewAndHardLinkedFilesAlone) {
    TemporaryFolder folder;
    const fs::path fresh = folder.path() / "new.bmp";
    const fs::path linked = folder.path() / "linked.bmp";
    writeFile(linked, "old");
    fs::create_hard_link(linked, folder.path() / "other name.bmp");
    RecordedSetAside setAside(folder.path() / "trash");
    writeNamedFile(fresh.string(), "new", {}, kPlainErrors, setAside.hooks());
    writeNamedFile(linked.string(), "new", {}, kPlainErrors, setAside.hooks());
    EXPECT_TRUE(setAside.movedAway.empty());
    EXPECT_EQ(readFile(fresh), "new");
    EXPECT_EQ(readFile(folder.path() / "other name.bmp"), "new") << "written in place, as before";
}

// A write that fails never reaches the old file.
TEST(NamedFileSetAside, AFailedWriteLeavesTheOldFileInPlace) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "copy.bmp";
    writeFile(target, "old");
    RecordedSetAside setAside(folder.path() / "trash");
    const ContentWriter failing = [](int fd) {
        writeAllBytes(fd, "half");
        errno = ENOSPC;
        return false;
    };
    EXPECT_THROW(writeNamedFile(target.string(), failing, {}, kPlainErrors, setAside.hooks()),
                 Error);
    EXPECT_TRUE(setAside.movedAway.empty());
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(fs::is_empty(setAside.trash));
}

// A rename that fails after the old file went (here a folder appears at the name and is gone
// again by the time the file is put back) returns the old file to its name and says why.
TEST(NamedFileSetAside, ARenameThatFailsAfterwardsPutsTheOldFileBack) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "copy.bmp";
    writeFile(target, "old");
    RecordedSetAside setAside(folder.path() / "trash");
    setAside.afterMove = [](const fs::path& path) { fs::create_directory(path); };
    setAside.beforePutBack = [](const fs::path& path) { fs::remove(path); };
    std::string error;
    try {
        writeNamedFile(target.string(), "new", {}, kPlainErrors, setAside.hooks());
    } catch (const Error& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "failed: " + systemText(EISDIR));
    EXPECT_EQ(setAside.putBack, 1);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(fs::is_empty(setAside.trash));
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_TRUE(entry.path() == target || entry.path() == setAside.trash)
            << "stray " << entry.path();
}

// A caller's check may throw its own error: it reaches the caller, and a name made for the
// write is gone again.
TEST(NamedFileWriter, ACheckThatThrowsLeavesNoNewFile) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "new.pdf";
    const TargetCheck refuse = [](const struct stat&) -> std::optional<std::string> {
        throw std::runtime_error("the caller's own error");
    };
    const auto error = [](const std::string& reason) { return Error(reason); };
    try {
        writeNamedFile(target.string(), "new", refuse, {error, error});
        ADD_FAILURE() << "written despite the check";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the caller's own error");
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Every name in the folder, hidden ones included.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

template <class Work> std::string errorOf(Work&& work) {
    return kordemon::testing::errorOf<Error>(work);
}

// The name stays free until the content is whole, so a program killed half-way leaves no partial
// file under it.
TEST(NamedFilePublish, TheNewNameAppearsOnlyWithTheWholeContent) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "sheet.pdf";
    bool nameFreeWhileWriting = false;
    const ContentWriter writer = [&](int fd) {
        const bool written = writeAllBytes(fd, "whole");
        nameFreeWhileWriting = !fs::exists(fs::symlink_status(target));
        return written;
    };
    writeNamedFile(target.string(), writer, {}, kPlainErrors);
    EXPECT_TRUE(nameFreeWhileWriting);
    EXPECT_EQ(readFile(target), "whole");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"sheet.pdf"});
}

// A file that took the name while the new one was being built is never replaced.
TEST(NamedFilePublish, ANameTakenMeanwhileIsLeftAsItWas) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "Kvex.db";
    PendingFile pending(target.string(), PendingFile::Kind::File, kPlainErrors);
    ASSERT_TRUE(writeAllBytes(pending.descriptor(), "new"));
    writeFile(target, "theirs");
    EXPECT_EQ(errorOf([&] { pending.publish(); }), std::string("cannot: ") + texts::fileExists);
    EXPECT_EQ(readFile(target), "theirs");
}

// The engine would play a journal left under the name into the new collection and destroy it:
// refused when it is there from the start and when it appears before the file is published.
TEST(NamedFilePublish, NoCollectionBesideALeftoverJournal) {
    for (const std::string suffix : {"-journal", "-wal"}) {
        TemporaryFolder folder;
        const fs::path target = folder.path() / "Kvex.db";
        const fs::path journal = target.string() + suffix;
        const std::string refusal = "cannot: " + fillIn(texts::journalBeside, {"Kvex.db" + suffix});
        writeFile(journal, "hot");
        EXPECT_EQ(errorOf([&] {
                      PendingFile pending(target.string(), PendingFile::Kind::Collection,
                                          kPlainErrors);
                  }),
                  refusal);
        fs::remove(journal);
        {
            PendingFile pending(target.string(), PendingFile::Kind::Collection, kPlainErrors);
            writeFile(journal, "hot");
            EXPECT_EQ(errorOf([&] { pending.publish(); }), refusal);
        }
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"Kvex.db" + suffix}) << suffix;
        EXPECT_EQ(readFile(journal), "hot");
    }
}

// A file given up takes the journal the engine kept beside it along.
TEST(NamedFilePublish, AFileGivenUpGoesWithItsJournal) {
    TemporaryFolder folder;
    {
        PendingFile pending((folder.path() / "Kvex.db").string(), PendingFile::Kind::Collection,
                            kPlainErrors);
        writeFile(pending.path() + "-journal", "hot");
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(NamedFilePublish, ASignalThatEndsTheProgramRemovesThePendingFile) {
    for (const int signal : {SIGINT, SIGTERM}) {
        TemporaryFolder folder;
        const pid_t child = ::fork();
        if (child == 0) {
            removePendingFilesOnSignals();
            PendingFile pending((folder.path() / "Kvex.db").string(), PendingFile::Kind::Collection,
                                kPlainErrors);
            writeFile(pending.path() + "-journal", "hot");
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended as before";
        EXPECT_TRUE(fs::is_empty(folder.path())) << signal;
    }
}

void setAge(const fs::path& path, std::chrono::seconds age) {
    const auto then = std::chrono::system_clock::now() - age;
    const timespec times[2] = {
        {std::chrono::system_clock::to_time_t(then), 0},
        {std::chrono::system_clock::to_time_t(then), 0},
    };
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// What a killed program left behind goes at the next write into its folder; what a running one
// is building, and anything merely named like ours, stays.
TEST(NamedFileLeftovers, OnlyOurTemporariesThatNoProgramHoldsGo) {
    using namespace std::chrono_literals;
    TemporaryFolder folder;
    const fs::path at = folder.path();
    const std::set<std::string> stays = {
        ".Xauthority",           "Kvex-2026-01-05-120000.db",
        ".kvexdb-import-Ab12Cd", ".Kvex-2026-01-05-120000.db.Ab12Cd",
        ".notes.db.Ab12Cd",      ".kordemon-live",
    };
    const std::set<std::string> goes = {
        ".kordemon-AAAAAAAAAA",          ".kordemon-AAAAAAAAAA-journal",
        ".kordemon-BBBBBBBBBB-journal",  ".kvexdb-import-Xy34Zw",
        ".kvexdb-import-Xy34Zw-journal", ".Kvex-2026-01-04-120000.db.Xy34Zw",
    };
    for (const std::string& name : stays)
        writeFile(at / name, "x");
    for (const std::string& name : goes)
        writeFile(at / name, "x");
    // Older versions' copies are known idle only by their age.
    setAge(at / ".kvexdb-import-Ab12Cd", 10min);
    setAge(at / ".Kvex-2026-01-05-120000.db.Ab12Cd", 10min);
    for (const char* old : {".kvexdb-import-Xy34Zw", ".Kvex-2026-01-04-120000.db.Xy34Zw"})
        setAge(at / old, 2h);
    // A file of ours that a running program holds.
    const int held = ::open((at / ".kordemon-live").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    removeStaleTemporaries(at.string());
    ::close(held);
    EXPECT_EQ(namesIn(at), stays);
}

// Every way of writing a file cleans its folder first.
TEST(NamedFileLeftovers, GoAtTheNextWriteIntoTheirFolder) {
    TemporaryFolder folder;
    const fs::path stale = folder.path() / ".kordemon-AAAAAAAAAA";
    writeFile(stale, "left by a killed program");
    writeNamedFile((folder.path() / "copy.bmp").string(), "new", {}, kPlainErrors);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"copy.bmp"});
    writeFile(stale, "left by a killed program");
    writeNamedFile((folder.path() / "copy.bmp").string(), "newer", {}, kPlainErrors);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"copy.bmp"});
    // A program killed between publishing and removing its temporary name leaves a second link;
    // the next try goes, even though it is refused for the taken name.
    fs::create_hard_link(folder.path() / "copy.bmp", stale);
    EXPECT_EQ(errorOf([&] {
                  PendingFile((folder.path() / "copy.bmp").string(), PendingFile::Kind::File,
                              kPlainErrors);
              }),
              std::string("cannot: ") + texts::fileExists);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"copy.bmp"});
}

} // namespace
