#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// The full-text index of the PDFs below the root: one SQLite file with the
// text of every file read so far, so that a search finds the files that say
// something without opening them.
//
//  - `files`: one row per file (path, size, write time, state).  A row is
//    current while the file has the same size and write time; a file
//    without text (a scan), an encrypted one and one that could not be read
//    keep their row too, so that they are not read again until they change.
//  - `texts`: an FTS5 table with the trigram tokenizer over each file's text
//    (the pages joined by form feeds): Japanese and any substring of three
//    characters or more match without a word splitter, case folded.
//  - `grams`: the distinct one- and two-character pieces of each file's text
//    (case folded, none with white space), for the queries the trigram
//    table cannot answer: an FTS5 table without content or places, each
//    piece one token.
//
// A search takes the words of the query (split at white space): a file
// matches when its text holds every word.
//
// The file is opened (made, with its folder, when missing: 0700 folder,
// 0600 file).  A damaged file, or one another program holds locked, is
// moved aside and a new one made: the index is a cache, never a reason to
// fail.  A full disk (or the size limit) stops writes with diskFull() and
// loses nothing already stored.
//
// One thread at a time; two objects on the same file (a writer and a
// reader on another thread) are fine.
class TextIndex
{
public:
    enum class State { Indexed = 0, NoText = 1, Encrypted = 2, Unreadable = 3 };
    struct FileRow
    {
        qint64 size = 0;
        qint64 mtimeMs = 0;
        State state = State::Indexed;
    };
    struct Hit
    {
        QString path;
        QString findText; // what the viewer's find looks for in the file: the
                          // query as typed where the file has it so, else its
                          // longest word
        int count = 0;    // occurrences of findText (-1: not counted, see search())
    };

    // Opens or makes the index in `file`.  A reader neither makes nor
    // repairs anything: it opens what a writer made (and fails otherwise).
    enum class Mode { Writer, Reader };
    explicit TextIndex(const QString &file, Mode mode = Mode::Writer);
    ~TextIndex();
    TextIndex(const TextIndex &) = delete;
    TextIndex &operator=(const TextIndex &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString file() const { return m_file; }
    // What was moved aside at the open (damaged or locked); empty when nothing.
    QString movedAside() const { return m_movedAside; }
    // The last write failed because the disk (or the size limit) is full;
    // writes are refused from then on.
    bool diskFull() const { return m_full; }
    QString lastError() const { return m_error; }

    // Most bytes the file may take (0: no limit of its own).
    void setSizeLimit(qint64 bytes);

    // The rows of the files below `folder` (trailing "/"), by path.
    QHash<QString, FileRow> filesBelow(const QString &folder);
    std::optional<FileRow> file(const QString &path);

    // Stores a file's row and, when Indexed, its pages' text (replacing
    // what was stored of it).  False when nothing was stored.
    bool store(const QString &path, const FileRow &row, const QStringList &pages = {});
    bool remove(const QStringList &paths);
    // Every file and text, gone.
    bool forgetAll();

    // The files below `folder` (trailing "/") whose text holds every word of
    // `query`, by path, at most `limit`.  The counts of a query of short
    // words alone are read from the texts, as far as textBudget bytes of
    // them go; the files past it are not counted.
    QList<Hit> search(const QString &query, const QString &folder, int limit = defaultLimit);
    static constexpr int defaultLimit = 500;
    static constexpr qint64 textBudget = 1 << 20;

    // Counts of what is stored (for the benchmark and the tests).
    int fileCount();
    qint64 fileBytes() const;

    // The query's words, as search() splits them.
    static QStringList wordsOf(const QString &query);
    // The distinct one- and two-character pieces `grams` keeps of a text.
    static QStringList shortGramsOf(const QString &text);
    // A piece as the token `grams` holds it (hex digits of its characters),
    // and all of a text's, as stored.
    static QString gramToken(const QString &gram);
    static QString gramTokensOf(const QString &text);

private:
    bool openFile(bool allowRepair);
    bool createSchema();
    // The hits() function of the connection (the count of a match).
    bool registerHits();
    void closeDb();
    bool exec(const char *sql);
    // Notes a failed step: full disk, damage (the file is then rebuilt on
    // the next open), or another error.
    void noteError(int rc);

    QString m_file;
    Mode m_mode;
    sqlite3 *m_db = nullptr;
    QString m_movedAside;
    QString m_error;
    bool m_full = false;
    qint64 m_sizeLimit = 0;
};
