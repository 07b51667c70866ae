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

} // namespace kordemon
