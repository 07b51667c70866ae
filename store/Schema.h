#pragma once

// The task table file that kordemon and kvexdb write: fields bind by name, and Dec is stored last
// so that a move never walks a picture to reach another column.
namespace kordemon {

inline constexpr const char* taskTableSchema = R"(CREATE TABLE Kvex (
  ID    INTEGER PRIMARY KEY AUTOINCREMENT,  -- auto-increment key
  Kvex  TEXT,                               -- memo: the wording, UTF-8, lines split by CR LF
  Level SMALLINT,                           -- task level
  Pr    SMALLINT,                           -- subject-and-grade code
  Dec   BLOB                                -- graphic: the picture value, byte for byte
);
CREATE INDEX KvexLevel ON Kvex(Level);
CREATE INDEX KvexPr ON Kvex(Pr);
)";

// What kvexdb writes into the header of a file it makes, so that a later format can be told apart
// and a file manager's `file` can name it: our application id ("KvDb") and the format's version.
// The program never writes them: a file it did not make keeps its header as it is.
inline constexpr int taskTableApplicationId = 0x4B764462;
inline constexpr int taskTableFormatVersion = 1;

// Side data of the tasks, beside Kvex and made by our programs on first need: a file without these
// tables is a collection with no answers and no tags. No trigger ties them to Kvex, so that no
// other tool's write to Kvex can fail for them; a row whose task another tool deleted is found and
// removed by kvexdb check --repair. A tag is kept as typed and is unique by its folded form. The
// key's columns come first in a table without rowid: SQLite 3.40's integrity_check (Debian 12)
// reads a NOT NULL column stored before a key column as NULL and calls the file damaged.
inline constexpr const char* sideDataSchema = R"(CREATE TABLE IF NOT EXISTS KvexAnswer (
  ID       INTEGER PRIMARY KEY,  -- the task's ID
  Answer   TEXT,                 -- UTF-8, empty is NULL
  Solution TEXT                  -- UTF-8, empty is NULL
);
CREATE TABLE IF NOT EXISTS KvexTag (
  ID     INTEGER NOT NULL,       -- the task's ID
  Folded TEXT NOT NULL,          -- small letters, ё as е: what tells two tags apart
  Tag    TEXT NOT NULL,          -- as the teacher typed it, trimmed
  PRIMARY KEY (ID, Folded)
) WITHOUT ROWID;
)";

// The side data of deleted tasks, by their trash entry (KvexTrash.Entry), made with the first
// task deleted from a file that has side tables; it leaves the trash with its entry.
inline constexpr const char* trashSideDataSchema = R"(CREATE TABLE IF NOT EXISTS KvexTrashAnswer (
  Entry    INTEGER PRIMARY KEY,
  Answer   TEXT,
  Solution TEXT
);
CREATE TABLE IF NOT EXISTS KvexTrashTag (
  Entry  INTEGER NOT NULL,
  Folded TEXT NOT NULL,
  Tag    TEXT NOT NULL,
  PRIMARY KEY (Entry, Folded)
) WITHOUT ROWID;
)";

// Where the tasks were used: one row per task on a sheet written or printed, made with the first
// sheet that records its use. The rows of one sheet share its title, class and time; At is the
// local time it was written, "YYYY-MM-DD HH:MM:SS", so that "since a day" compares as text. The
// class is kept as written on the sheet and compared by its folded form (small letters, ё as е, no
// blanks), so that "8 Б" and "8б" are one class; a sheet without a class has ''. Like the other
// side tables it has no trigger, and check --repair removes the rows of tasks another tool deleted.
inline constexpr const char* usageSchema = R"(CREATE TABLE IF NOT EXISTS KvexUsage (
  ID       INTEGER NOT NULL,  -- the task's ID
  At       TEXT NOT NULL,     -- local time the sheet was written, YYYY-MM-DD HH:MM:SS
  Variant  INTEGER NOT NULL,  -- 1, 2...
  Position INTEGER NOT NULL,  -- the task's number in its variant, 1, 2...
  Title    TEXT NOT NULL,     -- the sheet's title, UTF-8
  Class    TEXT NOT NULL,     -- the class written on the sheet, trimmed; '' for none
  Folded   TEXT NOT NULL      -- the class folded: what tells two classes apart
);
CREATE INDEX IF NOT EXISTS KvexUsageTask ON KvexUsage(ID, At);
)";

// The uses of deleted tasks, by their trash entry, made with the first task deleted from a file
// that has a usage table; they leave the trash with their entry.
inline constexpr const char* trashUsageSchema = R"(CREATE TABLE IF NOT EXISTS KvexTrashUsage (
  Entry    INTEGER NOT NULL,
  At       TEXT NOT NULL,
  Variant  INTEGER NOT NULL,
  Position INTEGER NOT NULL,
  Title    TEXT NOT NULL,
  Class    TEXT NOT NULL,
  Folded   TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS KvexTrashUsageEntry ON KvexTrashUsage(Entry);
)";

} // namespace kordemon
