/*
 * Checks that the picture commands move bytes unchanged between a task record, files and the
 * clipboard, and that the paint command changes folders, searches and starts in the right order.
 * Scripted doubles stand in for the user, the trash, the clipboard and the process host: a test
 * sets their answers, runs a command, then reads what they recorded. The picture tests share a
 * fixture that opens a one-task table holding "BMold", so a changed or kept picture shows in its
 * Dec field. The last paint test uses the real process host and therefore has to restore the
 * working folder and PATH.
 */
#include "commands/PictureCommands.h"
#include "commands/PaintProgram.h"
#include "store/Error.h"
#include "store/Table.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::readFile;
using kordemon::testing::TemporaryFolder;
using kordemon::testing::writeFile;
namespace fs = std::filesystem;

namespace {

class ScriptedDialog : public PictureDialog {
public:
    std::optional<std::string> execute() override {
        ++shown;
        // Empty until a test sets it, and the commands take that as a cancelled dialog.
        return answer;
    }
    std::optional<std::string> answer;
    int shown = 0;
};

class RecordedMessages : public PlainMessage {
public:
    void showMessage(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// A trash folder of the test's own, reached by a rename; it may refuse every file.
class ScriptedTrash : public DesktopTrash {
public:
    explicit ScriptedTrash(fs::path folder)
        : m_folder(std::move(folder)) {}

    // The request is recorded before the refusal is decided, so `asked` also lists files the trash
    // turned down. The folder is made on the first accepted file, since a rename needs its target
    // folder to exist.
    std::optional<std::string> moveToTrash(const std::string& path) override {
        asked.push_back(path);
        if (refuses)
            return std::nullopt;
        fs::create_directories(m_folder);
        // The path was pushed just above, so the last index is this request.
        const fs::path trashed = placeFor(asked.size() - 1);
        fs::rename(path, trashed);
        return trashed.string();
    }
    // `asked` keeps the request, but contents() no longer finds the file at its trash place and
    // leaves it out.
    void putBack(const std::string& trashed, const std::string& path) override {
        fs::rename(trashed, path);
    }

    // What the trash holds, in the order it came.
    std::vector<std::string> contents() const {
        std::vector<std::string> held;
        // Walks the requests rather than the folder, because a directory listing has no order of
        // arrival. Refused requests left no file and are skipped.
        for (std::size_t i = 0; i < asked.size(); ++i)
            if (fs::exists(placeFor(i)))
                held.push_back(readFile(placeFor(i)));
        return held;
    }

    bool refuses = false;
    std::vector<std::string> asked;

private:
    // The request number keeps files of the same name apart: "copy.bmp" asked for first and again
    // third becomes "copy.bmp.1" and "copy.bmp.3".
    fs::path placeFor(std::size_t request) const {
        return m_folder /
               (fs::path(asked[request]).filename().string() + "." + std::to_string(request + 1));
    }

    fs::path m_folder;
};

class PictureFileTest : public ::testing::Test {
protected:
    // Leaves the table open in browse state on its one task; a test that needs to change the
    // picture calls Edit or Insert itself.
    void SetUp() override {
        createTaskFile(m_folder / "Kvex.db", {{"a", 1, 1, std::string("BMold")}});
        m_table.setTableName((m_folder / "Kvex.db").string());
        m_table.Open();
    }
    // One test closes the table itself, so this Close may be the second in a row.
    void TearDown() override { m_table.Close(); }
    std::string path(const char* name) const { return (m_folder / name).string(); }

    TemporaryFolder m_temporary;
    // Members are built in the order they are declared: this one reads m_temporary and m_trash
    // reads this one, so the three must keep their order.
    const fs::path m_folder = m_temporary.path();
    TTable m_table;
    ScriptedDialog m_dialog;
    RecordedMessages m_messages;
    ScriptedTrash m_trash{m_folder / "trash"};
};

TEST_F(PictureFileTest, InsertFromFileActsOnlyInEditOrInsertState) {
    writeFile(path("in.bmp"), "BMnew");
    m_dialog.answer = path("in.bmp");
    // The dialog already has an answer, so a command that ignored the browse state would both
    // raise `shown` and replace the picture.
    insertPictureFromFile(m_table, m_dialog, m_messages);
    EXPECT_EQ(m_dialog.shown, 0) << "browse state: no dialog";
    EXPECT_EQ(m_table.Dec().AsString(), "BMold");

    m_table.Edit();
    insertPictureFromFile(m_table, m_dialog, m_messages);
    EXPECT_EQ(m_table.Dec().AsString(), "BMnew");
    // Cancel drops the edited buffer, which shows that the command itself posted nothing.
    m_table.Cancel();
    EXPECT_EQ(m_table.Dec().AsString(), "BMold") << "only the record buffer changed";
    EXPECT_TRUE(m_messages.shown.empty());
}

TEST_F(PictureFileTest, CancelledInsertAsksToTryAgainAndKeepsThePicture) {
    m_table.Edit();
    // No answer was set, so the dialog comes back cancelled while the table is in edit state.
    insertPictureFromFile(m_table, m_dialog, m_messages);
    EXPECT_EQ(m_messages.shown, std::vector<std::string>{"попробуйте еще раз"});
    EXPECT_EQ(m_table.Dec().AsString(), "BMold");
}

TEST_F(PictureFileTest, InsertSaveAndCopyToFileRoundTripByteForByte) {
    std::string bytes = "BM";
    // 7 and 256 have no common factor, so any 256 steps in a row give all the byte values. The
    // first is already zero, which would cut the data short wherever it passed through a C string.
    for (int i = 0; i < 5000; ++i)
        bytes += char(i * 7);
    writeFile(path("in.bmp"), bytes);
    // A new record rather than the fixture's, posted before the copy, so the bytes also go through
    // the store.
    m_table.Insert();
    m_dialog.answer = path("in.bmp");
    insertPictureFromFile(m_table, m_dialog, m_messages);
    m_table.Post();
    m_dialog.answer = path("out");
    copyPictureToFile(m_table, m_dialog, m_trash);
    EXPECT_EQ(readFile(path("out")), bytes) << "no extension added, bytes unchanged";
}

TEST_F(PictureFileTest, CopyToFileWorksInEveryStateAndCancelWritesNothing) {
    // The dialog has no answer yet: this is the cancelled copy.
    copyPictureToFile(m_table, m_dialog, m_trash);
    EXPECT_FALSE(fs::exists(path("out")));
    m_dialog.answer = path("out");
    m_table.Edit();
    copyPictureToFile(m_table, m_dialog, m_trash);
    EXPECT_EQ(readFile(path("out")), "BMold");
    m_table.Close();
    // "out" still holds "BMold" from the copy before, so a size of zero shows that the old content
    // is gone and not merely that nothing was written.
    copyPictureToFile(m_table, m_dialog, m_trash);
    EXPECT_EQ(fs::file_size(path("out")), 0u) << "a closed table gives an empty file";
}

TEST_F(PictureFileTest, UnreadableFileIsReportedAndThePictureKept) {
    m_table.Edit();
    m_dialog.answer = path("missing.bmp");
    EXPECT_THROW(
        {
            try {
                insertPictureFromFile(m_table, m_dialog, m_messages);
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path("missing.bmp") +
                                                     "\". No such file or directory");
                // Thrown on so that EXPECT_THROW sees it; the inner catch is there to compare the
                // text, which the macro cannot do.
                throw;
            }
        },
        Error);
    EXPECT_EQ(m_table.Dec().AsString(), "BMold");
}

// The file "Скопировать в файл" replaces goes to the trash, the one a link leads to included;
// a new file, a file written in place (a hard link) and a trash that refuses leave the trash
// alone, and the file is written as it always was.
struct TrashCase {
    const char* name;
    // What stands at the chosen path before the copy: nothing, a file, a link to "real.bmp", or a
    // file that has a second name.
    enum class Target { New, Plain, Symlink, HardLink } target;
    bool trashRefuses;
    // The expected outcome: whether "old content" ends up in the trash.
    bool trashed;
};

// googletest finds this by the argument's type and prints the row's name instead of the struct's
// bytes.
void PrintTo(const TrashCase& c, std::ostream* out) {
    *out << c.name;
}

class CopyToFileTrashTest : public PictureFileTest,
                            public ::testing::WithParamInterface<TrashCase> {};

TEST_P(CopyToFileTrashTest, ReplacedFileGoesToTheTrashFirst) {
    using Target = TrashCase::Target;
    const TrashCase& c = GetParam();
    const std::string chosen = path("copy.bmp");
    // Where the old bytes lie: behind the link for Symlink, at the chosen path itself for the
    // rest.
    const std::string real = c.target == Target::Symlink ? path("real.bmp") : chosen;
    if (c.target != Target::New)
        writeFile(real, "old content");
    if (c.target == Target::Symlink)
        fs::create_symlink(real, chosen);
    if (c.target == Target::HardLink)
        fs::create_hard_link(real, path("other name.bmp"));
    m_trash.refuses = c.trashRefuses;
    m_dialog.answer = chosen;
    copyPictureToFile(m_table, m_dialog, m_trash);

    EXPECT_EQ(readFile(chosen), "BMold");
    EXPECT_EQ(m_trash.contents(),
              c.trashed ? std::vector<std::string>{"old content"} : std::vector<std::string>{});
    if (c.trashed) {
        // The trash must be asked for the file and not for the link. canonical() also resolves
        // links in the temporary folder's own path, so the expected path has to go through it too.
        EXPECT_EQ(m_trash.asked, std::vector<std::string>{fs::canonical(real).string()});
    }
    if (c.target == Target::Symlink) {
        EXPECT_TRUE(fs::is_symlink(chosen)) << "the link stays a link";
    }
    if (c.target == Target::HardLink) {
        // Both names share one file. Had the copy put a new file in place of the chosen name, the
        // other name would still read "old content".
        EXPECT_EQ(readFile(path("other name.bmp")), "BMold") << "written in place, as before";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CopyToFileTrashTest,
    ::testing::Values(TrashCase{"ReplacedFile", TrashCase::Target::Plain, false, true},
                      TrashCase{"FileBehindALink", TrashCase::Target::Symlink, false, true},
                      TrashCase{"NewFile", TrashCase::Target::New, false, false},
                      TrashCase{"HardLinkedFile", TrashCase::Target::HardLink, false, false},
                      TrashCase{"TrashRefuses", TrashCase::Target::Plain, true, false}),
    kordemon::testing::RowName());

class ScriptedClipboard : public PictureClipboard {
public:
    std::optional<Image> image() override { return held; }
    void setImage(const Image& image) override { held = image; }
    std::optional<Image> held;
};

TEST_F(PictureFileTest, PastedTransparencyIsStoredFlattenedOntoWhite) {
    ScriptedClipboard clipboard;
    // Four ARGB pixels: opaque red, fully transparent, half-transparent black and quarter-opaque
    // green.
    clipboard.held = Image{4, 1, {0xFFFF0000, 0x00000000, 0x80000000, 0x4000FF00}};
    m_table.Edit();
    insertPictureFromClipboard(m_table, clipboard);
    const std::string stored = m_table.Dec().AsString();
    // Bytes 28 and 29 of a BMP hold its bits per pixel, low byte first: 14 bytes of file header,
    // then 14 into the info header.
    EXPECT_EQ(stored[28], 24) << "stored without an alpha channel";
    // Each channel becomes colour * a/255 + 255 * (1 - a/255). Black at alpha 0x80 gives 255 - 128
    // = 127, or 7F; green at 0x40 keeps FF in green and gets 255 - 64 = 191, or BF, in red and
    // blue.
    EXPECT_EQ(decodeBmp(stored).pixels, (Pixels{0xFFFF0000, 0xFFFFFFFF, 0xFF7F7F7F, 0xFFBFFFBF}));
}

// The paint command against a recorded process host.
class RecordedHost : public ProcessHost {
public:
    int changeDirectory(const std::string& folder) override {
        calls.push_back("cd " + folder);
        // Zero means success; a folder entered in `failures` returns its errno value instead. The
        // call is logged either way.
        return failures.count(folder) ? failures[folder] : 0;
    }
    std::optional<std::string> findProgram(const std::string& name) override {
        calls.push_back("find " + name);
        if (installed == name)
            return "/opt/" + name;
        return std::nullopt;
    }
    void startDetached(const std::string& path) override { calls.push_back("start " + path); }

    std::map<std::string, int> failures;
    std::string installed;
    // One log for all three methods, so a test can compare the order of calls across them.
    std::vector<std::string> calls;
};

TEST(PaintProgramTest, ChangesFolderStartsTheFirstInstalledProgramAndEndsAtTheRoot) {
    RecordedHost host;
    host.installed = "pinta";
    startPaintProgram(host);
    // The search stops at the first hit, and the return to "/" comes after the start.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"cd /usr/bin", "find kolourpaint", "find drawing",
                                        "find pinta", "start /opt/pinta", "cd /"}));
}

TEST(PaintProgramTest, NoPaintProgramStillEndsAtTheRootWithoutMessage) {
    RecordedHost host;
    EXPECT_NO_THROW(startPaintProgram(host));
    EXPECT_EQ(host.calls.back(), "cd /");
}

TEST(PaintProgramTest, FailedChangeOfFolderRaisesTheIoErrorForItsCode) {
    struct Case {
        int error;
        const char* failingFolder;
        // Errors without a wording of their own show their number, which is built from the
        // constant because errno values differ between systems.
        std::string text;
        // Whether the program was started before the error. A failure at "/usr/bin" comes before
        // the search, a failure at "/" after the start.
        bool started;
    };
    const std::vector<Case> cases{
        {ENOENT, "/usr/bin", "File not found", false},
        {ENOTDIR, "/usr/bin", "Invalid filename", false},
        {EMFILE, "/usr/bin", "Too many open files", false},
        {EACCES, "/usr/bin", "File access denied", false},
        {EBUSY, "/usr/bin", "I/O error " + std::to_string(EBUSY), false},
        {ENOSPC, "/usr/bin", "Disk full", false},
        {ELOOP, "/", "I/O error " + std::to_string(ELOOP), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RecordedHost host;
        host.installed = "kolourpaint";
        host.failures[c.failingFolder] = c.error;
        try {
            startPaintProgram(host);
            ADD_FAILURE() << "no error raised";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        const bool started = std::find(host.calls.begin(), host.calls.end(),
                                       "start /opt/kolourpaint") != host.calls.end();
        EXPECT_EQ(started, c.started);
    }
}

TEST(PaintProgramTest, IoErrorTextsFollowTheirCodes) {
    EXPECT_EQ(ioErrorText(100), "Read beyond end of file");
    EXPECT_EQ(ioErrorText(101), "Disk full");
    EXPECT_EQ(ioErrorText(106), "Invalid numeric input");
    // A code without a text falls back to its number.
    EXPECT_EQ(ioErrorText(32), "I/O error 32");
}

// A real start: a harmless program of the paint program's name, found on an absolute PATH entry,
// while a planted one in the current folder is never started.
TEST(PaintProgramTest, RealStartUsesOnlyAbsolutePathEntries) {
    const TemporaryFolder temporary;
    const fs::path& folder = temporary.path();
    const fs::path bin = folder / "bin";
    const fs::path planted = folder / "cwd";
    fs::create_directories(bin);
    fs::create_directories(planted);
    // The script writes its own working folder to the marker, so the marker shows both that it ran
    // and where.
    const auto script = [](const fs::path& file, const fs::path& marker) {
        writeFile(file, "#!/bin/sh\npwd > " + marker.string() + "\n");
        fs::permissions(file, fs::perms::owner_all);
    };
    script(bin / "kolourpaint", folder / "started-from");
    script(planted / "kolourpaint", folder / "planted-ran");
    script(planted / "drawing", folder / "planted-ran");

    // The working folder and PATH belong to the whole process, so later tests would inherit the
    // changes if they were not put back.
    const fs::path before = fs::current_path();
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::current_path(planted);
    // The PATH set next begins with ".", an empty entry and "cwd", all relative; an empty entry
    // traditionally means the current folder. The absolute bin comes last, so a search that
    // accepted relative entries would meet the planted programs first.
    SystemProcessHost host;
    ::setenv("PATH", (".::cwd:" + bin.string()).c_str(), 1);
    // "drawing" is tried first but exists only as a planted file, so the search must pass over it
    // and go on to "kolourpaint" in bin.
    const PaintPlatform platform{planted.string(), {"drawing", "kolourpaint"}, "/"};
    startPaintProgram(host, platform);
    EXPECT_EQ(fs::current_path(), "/");
    ::setenv("PATH", oldPath.c_str(), 1);
    fs::current_path(before);

    // The shell makes the file before it writes the line: wait for the whole line.
    const auto written = [&] {
        return fs::exists(folder / "started-from") &&
               readFile(folder / "started-from").ends_with('\n');
    };
    // Waits at most 100 * 20 ms, about two seconds; the started program runs on its own and
    // nothing here can join it.
    for (int i = 0; i < 100 && !written(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The program keeps the folder it was started in, although this process has moved on to "/" by
    // now.
    EXPECT_EQ(readFile(folder / "started-from"), planted.string() + "\n")
        << "the program starts in the program folder";
    EXPECT_FALSE(fs::exists(folder / "planted-ran"));
}

} // namespace
