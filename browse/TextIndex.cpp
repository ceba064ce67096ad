#include "browse/TextIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pages are joined by a form feed: white space, so that no piece of the
// short table spans two pages, and nothing a query holds.
const QChar pageBreak(u'\f');

// A statement that finalizes itself.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    int prepareError() const { return m_rc; }
    sqlite3_stmt *get() const { return m_stmt; }

    void bind(int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(m_stmt, i, value); }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return sqlite3_step(m_stmt); }
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    qint64 int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

// The character count SQLite's trigram tokenizer goes by (code points).
qsizetype codePoints(const QString &s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate())
            ++n;
    return n;
}

// The upper end of a path range: every path that starts with `folder` sorts
// below it (SQLite compares UTF-8 bytes; no character encodes higher).
QString rangeEnd(const QString &folder)
{
    return folder + QString::fromUcs4(U"\U0010FFFF");
}

// A word as an FTS5 phrase: in double quotes, its own doubled.
QString phrase(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool makePrivateFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    // Made with its mode, so that it is never open to others even briefly.
    QDir().mkpath(QFileInfo(folder).path());
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::chmod(name.constData(), 0700) == 0;
}

// Makes the file (when missing) readable by its owner alone.
bool makePrivateFile(const QString &file)
{
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

// The distinct pieces of a text, each as its code points (the second 0 for
// a piece of one), in order.
std::vector<quint64> gramCodes(const QString &text)
{
    const QList<uint> cps = text.toCaseFolded().toUcs4();
    std::vector<quint64> codes;
    codes.reserve(size_t(cps.size()) * 2);
    for (qsizetype i = 0; i < cps.size(); ++i) {
        const quint64 a = cps.at(i);
        if (QChar::isSpace(char32_t(a)))
            continue;
        codes.push_back(a << 32);
        if (i + 1 < cps.size() && !QChar::isSpace(char32_t(cps.at(i + 1))))
            codes.push_back(a << 32 | cps.at(i + 1));
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// Six hex digits a code point.
void appendHex(QString &out, uint c)
{
    static const char digits[] = "0123456789abcdef";
    for (int shift = 20; shift >= 0; shift -= 4)
        out += QLatin1Char(digits[(c >> shift) & 0xf]);
}


} // namespace

TextIndex::TextIndex(const QString &file, Mode mode) : m_file(file), m_mode(mode)
{
    openFile(mode == Mode::Writer);
}

TextIndex::~TextIndex()
{
    closeDb();
}

void TextIndex::closeDb()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool TextIndex::exec(const char *sql)
{
    if (!m_db)
        return false;
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        m_error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        noteError(rc);
        return false;
    }
    return true;
}

void TextIndex::noteError(int rc)
{
    const int primary = rc & 0xff;
    if (primary == SQLITE_FULL)
        m_full = true;
}

bool TextIndex::openFile(bool allowRepair)
{
    closeDb();
    const bool writer = m_mode == Mode::Writer;
    if (writer && (!makePrivateFolder(QFileInfo(m_file).absolutePath()) || !makePrivateFile(m_file))) {
        m_error = QStringLiteral("cannot create %1").arg(m_file);
        return false;
    }
    // A reader opens for writing too (WAL needs it) but writes nothing.
    const int flags = writer ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    int rc = sqlite3_open_v2(QFile::encodeName(m_file).constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    bool healthy = rc == SQLITE_OK;
    if (healthy) {
        sqlite3_busy_timeout(m_db, writer ? 1000 : 250);
        sqlite3_extended_result_codes(m_db, 1);
    }
    if (healthy && writer) {
        // Made (or found) whole, and ours to write: a damaged file fails one
        // of these, a file another program holds locked the write.
        healthy = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL") && createSchema();
        if (healthy) {
            Statement check(m_db, "PRAGMA quick_check");
            healthy = check.ok() && check.step() == SQLITE_ROW && check.text(0) == QLatin1String("ok");
        }
        // Another program holding the file for writing beyond the wait.
        healthy = healthy && exec("BEGIN IMMEDIATE") && exec("COMMIT");
        if (healthy && m_sizeLimit > 0)
            setSizeLimit(m_sizeLimit);
    }
    if (healthy && registerHits())
        return true;
    if (m_error.isEmpty() && m_db)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    closeDb();
    if (!allowRepair)
        return false;
    // The index only saves reading the files again: the old file goes
    // aside (kept for a look, replacing what went aside before) and a new
    // one is made.
    const QString aside = m_file + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (!QFile::rename(m_file, aside))
        QFile::remove(m_file);
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(m_file + QLatin1String(suffix));
    m_movedAside = aside;
    m_full = false;
    m_error.clear();
    return openFile(false);
}

bool TextIndex::createSchema()
{
    return exec("CREATE TABLE IF NOT EXISTS files("
                " id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,"
                " size INTEGER NOT NULL, mtime INTEGER NOT NULL, state INTEGER NOT NULL)")
           && exec("CREATE VIRTUAL TABLE IF NOT EXISTS texts USING fts5(body, tokenize = 'trigram')")
           // Each piece as one token of hex digits; no text kept, no positions.
           && exec("CREATE VIRTUAL TABLE IF NOT EXISTS grams USING fts5("
                   " pieces, content = '', detail = 'none', tokenize = 'ascii')");
}

QString TextIndex::gramToken(const QString &gram)
{
    QString token;
    for (const char32_t c : gram.toUcs4())
        appendHex(token, uint(c));
    return token;
}

QString TextIndex::gramTokensOf(const QString &text)
{
    // In one order, so that the same text gives the same tokens to take out again.
    const std::vector<quint64> codes = gramCodes(text);
    QString tokens;
    tokens.reserve(qsizetype(codes.size()) * 13);
    for (const quint64 code : codes) {
        if (!tokens.isEmpty())
            tokens += QLatin1Char(' ');
        appendHex(tokens, uint(code >> 32));
        if (code & 0xffffffffu)
            appendHex(tokens, uint(code & 0xffffffffu));
    }
    return tokens;
}

bool TextIndex::registerHits()
{
    // The number of phrase instances in a matched row: occurrences of the
    // query's long words, told by the index without reading the text.
    fts5_api *api = nullptr;
    {
        Statement q(m_db, "SELECT fts5(?1)");
        if (!q.ok())
            return false;
        sqlite3_bind_pointer(q.get(), 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        q.step();
    }
    if (!api)
        return false;
    // hits(texts): every phrase's; hits(texts, k): the query's phrase k's alone.
    const auto hits = [](const Fts5ExtensionApi *ext, Fts5Context *ctx, sqlite3_context *out, int argc,
                         sqlite3_value **argv) {
        int n = 0;
        if (ext->xInstCount(ctx, &n) != SQLITE_OK)
            n = 0;
        if (argc > 0) {
            const int wanted = sqlite3_value_int(argv[0]);
            int of = 0;
            for (int i = 0; i < n; ++i) {
                int phrase = -1, column = 0, offset = 0;
                if (ext->xInst(ctx, i, &phrase, &column, &offset) == SQLITE_OK && phrase == wanted)
                    ++of;
            }
            n = of;
        }
        sqlite3_result_int(out, n);
    };
    return api->xCreateFunction(api, "hits", nullptr, hits, nullptr) == SQLITE_OK;
}

void TextIndex::setSizeLimit(qint64 bytes)
{
    m_sizeLimit = bytes;
    if (!m_db || bytes <= 0)
        return;
    Statement size(m_db, "PRAGMA page_size");
    const qint64 pageSize = size.ok() && size.step() == SQLITE_ROW ? size.int64(0) : 4096;
    const QByteArray sql = "PRAGMA max_page_count = " + QByteArray::number(qMax<qint64>(1, bytes / pageSize));
    exec(sql.constData());
}

QHash<QString, TextIndex::FileRow> TextIndex::filesBelow(const QString &folder)
{
    QHash<QString, FileRow> rows;
    if (!m_db)
        return rows;
    Statement q(m_db, "SELECT path, size, mtime, state FROM files WHERE path > ?1 AND path < ?2");
    if (!q.ok())
        return rows;
    q.bind(1, folder);
    q.bind(2, rangeEnd(folder));
    while (q.step() == SQLITE_ROW)
        rows.insert(q.text(0), FileRow{q.int64(1), q.int64(2), State(q.int64(3))});
    return rows;
}

std::optional<TextIndex::FileRow> TextIndex::file(const QString &path)
{
    if (!m_db)
        return std::nullopt;
    Statement q(m_db, "SELECT size, mtime, state FROM files WHERE path = ?1");
    if (!q.ok())
        return std::nullopt;
    q.bind(1, path);
    if (q.step() != SQLITE_ROW)
        return std::nullopt;
    return FileRow{q.int64(0), q.int64(1), State(q.int64(2))};
}

QStringList TextIndex::wordsOf(const QString &query)
{
    QStringList words;
    for (const QString &w : query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (!words.contains(w, Qt::CaseInsensitive))
            words << w;
    return words;
}


QStringList TextIndex::shortGramsOf(const QString &text)
{
    QStringList grams;
    for (const quint64 code : gramCodes(text)) {
        const char32_t pair[2] = {char32_t(code >> 32), char32_t(code & 0xffffffffu)};
        grams << QString::fromUcs4(pair, pair[1] ? 2 : 1);
    }
    return grams;
}

bool TextIndex::store(const QString &path, const FileRow &row, const QStringList &pages)
{
    if (!m_db || m_full)
        return false;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    const auto fail = [this](int rc) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        noteError(rc);
        exec("ROLLBACK");
        return false;
    };
    qint64 id = 0;
    {
        Statement find(m_db, "SELECT id FROM files WHERE path = ?1");
        if (!find.ok())
            return fail(find.prepareError());
        find.bind(1, path);
        if (find.step() == SQLITE_ROW)
            id = find.int64(0);
    }
    if (id) {
        // The old text's short pieces go with it (worked out again from the
        // text rather than kept in an index of their own).
        Statement old(m_db, "SELECT body FROM texts WHERE rowid = ?1");
        if (!old.ok())
            return fail(old.prepareError());
        old.bind(1, id);
        if (old.step() == SQLITE_ROW) {
            Statement drop(m_db, "INSERT INTO grams(grams, rowid, pieces) VALUES('delete', ?1, ?2)");
            drop.bind(1, id);
            drop.bind(2, gramTokensOf(old.text(0)));
            if (const int rc = drop.step(); rc != SQLITE_DONE)
                return fail(rc);
        }
        Statement dropText(m_db, "DELETE FROM texts WHERE rowid = ?1");
        dropText.bind(1, id);
        if (const int rc = dropText.step(); rc != SQLITE_DONE)
            return fail(rc);
        Statement update(m_db, "UPDATE files SET size = ?2, mtime = ?3, state = ?4 WHERE id = ?1");
        update.bind(1, id);
        update.bind(2, row.size);
        update.bind(3, row.mtimeMs);
        update.bind(4, qint64(row.state));
        if (const int rc = update.step(); rc != SQLITE_DONE)
            return fail(rc);
    } else {
        Statement insert(m_db, "INSERT INTO files(path, size, mtime, state) VALUES(?1, ?2, ?3, ?4)");
        if (!insert.ok())
            return fail(insert.prepareError());
        insert.bind(1, path);
        insert.bind(2, row.size);
        insert.bind(3, row.mtimeMs);
        insert.bind(4, qint64(row.state));
        if (const int rc = insert.step(); rc != SQLITE_DONE)
            return fail(rc);
        id = sqlite3_last_insert_rowid(m_db);
    }
    if (row.state == State::Indexed) {
        const QString body = pages.join(pageBreak);
        Statement text(m_db, "INSERT INTO texts(rowid, body) VALUES(?1, ?2)");
        if (!text.ok())
            return fail(text.prepareError());
        text.bind(1, id);
        text.bind(2, body);
        if (const int rc = text.step(); rc != SQLITE_DONE)
            return fail(rc);
        Statement gram(m_db, "INSERT INTO grams(rowid, pieces) VALUES(?1, ?2)");
        if (!gram.ok())
            return fail(gram.prepareError());
        gram.bind(1, id);
        gram.bind(2, gramTokensOf(body));
        if (const int rc = gram.step(); rc != SQLITE_DONE)
            return fail(rc);
    }
    if (const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return fail(rc);
    return true;
}

bool TextIndex::remove(const QStringList &paths)
{
    if (!m_db || paths.isEmpty())
        return m_db != nullptr;
    // Removing needs no room: a full index still lets go of gone files.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    for (const QString &path : paths) {
        Statement find(m_db, "SELECT f.id, t.body FROM files f LEFT JOIN texts t ON t.rowid = f.id WHERE f.path = ?1");
        find.bind(1, path);
        if (find.step() != SQLITE_ROW)
            continue;
        const qint64 id = find.int64(0);
        if (sqlite3_column_type(find.get(), 1) != SQLITE_NULL) {
            Statement drop(m_db, "INSERT INTO grams(grams, rowid, pieces) VALUES('delete', ?1, ?2)");
            drop.bind(1, id);
            drop.bind(2, gramTokensOf(find.text(1)));
            drop.step();
        }
        Statement dropText(m_db, "DELETE FROM texts WHERE rowid = ?1");
        dropText.bind(1, id);
        dropText.step();
        Statement dropFile(m_db, "DELETE FROM files WHERE id = ?1");
        dropFile.bind(1, id);
        if (const int rc = dropFile.step(); rc != SQLITE_DONE) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            noteError(rc);
            exec("ROLLBACK");
            return false;
        }
    }
    return exec("COMMIT");
}

bool TextIndex::forgetAll()
{
    if (!m_db)
        return false;
    const bool ok = exec("BEGIN IMMEDIATE") && exec("INSERT INTO grams(grams) VALUES('delete-all')") && exec("DELETE FROM texts")
                    && exec("DELETE FROM files") && exec("COMMIT");
    if (!ok) {
        exec("ROLLBACK");
    } else {
        // Nothing of the texts stays in free pages or the log.
        exec("VACUUM");
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    m_full = false;
    return ok;
}

QList<TextIndex::Hit> TextIndex::search(const QString &query, const QString &folder, int limit)
{
    QList<Hit> hits;
    const QStringList words = wordsOf(query);
    if (!m_db || words.isEmpty())
        return hits;
    QStringList longWords, shortWords;
    for (const QString &w : words)
        (codePoints(w) >= 3 ? longWords : shortWords) << w;
    // What the viewer finds in each file, and how often: the query as typed
    // where the text has it so, else its longest word.
    const QString whole = query.simplified();
    QString longest = words.first();
    for (const QString &w : words)
        if (codePoints(w) > codePoints(longest))
            longest = w;
    const bool askWhole = words.size() > 1 && codePoints(whole) >= 3;

    // The long words' phrases (the index counts each: hits()), and, for a
    // query of several words, the query as typed beside the first of them
    // (true wherever the rest is): phrase n.
    QStringList phrases;
    for (const QString &w : longWords)
        phrases << phrase(w);
    QString match = phrases.join(QStringLiteral(" AND "));
    const int longestPhrase = int(longWords.indexOf(longest));
    const int wholePhrase = int(phrases.size());
    if (askWhole && !phrases.isEmpty())
        match += QStringLiteral(" AND (") + phrase(whole) + QStringLiteral(" OR ") + phrases.first() + QLatin1Char(')');
    const bool counted = !longWords.isEmpty();

    QByteArray sql = "SELECT f.id, f.path";
    sql += counted && longestPhrase >= 0 ? ", hits(texts, " + QByteArray::number(longestPhrase) + ")" : ", -1";
    sql += counted && askWhole ? ", hits(texts, " + QByteArray::number(wholePhrase) + ")" : ", 0";
    // Only files with text have rows in `texts` (and the short pieces).
    sql += counted ? " FROM files f JOIN texts ON texts.rowid = f.id WHERE f.path > ?1 AND f.path < ?2 AND texts MATCH ?3"
                   : " FROM files f WHERE f.path > ?1 AND f.path < ?2";
    if (!shortWords.isEmpty())
        sql += " AND f.id IN (SELECT rowid FROM grams WHERE grams MATCH ?4)";
    sql += " ORDER BY f.path LIMIT ?5";
    Statement q(m_db, sql.constData());
    if (!q.ok())
        return hits;
    q.bind(1, folder);
    q.bind(2, rangeEnd(folder));
    if (counted)
        q.bind(3, match);
    if (!shortWords.isEmpty()) {
        QStringList tokens;
        for (const QString &w : shortWords)
            tokens << phrase(gramToken(w.toCaseFolded()));
        q.bind(4, tokens.join(QStringLiteral(" AND ")));
    }
    q.bind(5, qint64(limit));
    QList<qint64> ids;
    while (q.step() == SQLITE_ROW) {
        ids << q.int64(0);
        const int wholeCount = int(q.int64(3));
        hits << Hit{q.text(1), wholeCount > 0 ? whole : longest, wholeCount > 0 ? wholeCount : int(q.int64(2))};
    }
    if (counted)
        return hits;

    // Short words alone: the index has no places for them, the text is read
    // (as far as textBudget goes; the rest are not counted: -1).
    const QString foldedWhole = whole.toCaseFolded();
    const QString foldedLongest = longest.toCaseFolded();
    Statement text(m_db, "SELECT body FROM texts WHERE rowid = ?1");
    qint64 read = 0;
    for (qsizetype i = 0; i < hits.size() && read <= textBudget; ++i) {
        text.reset();
        text.bind(1, ids.at(i));
        if (text.step() != SQLITE_ROW)
            continue;
        read += sqlite3_column_bytes(text.get(), 0);
        const QString body = text.text(0).toCaseFolded();
        const int w = words.size() > 1 ? int(body.count(foldedWhole)) : 0;
        hits[i].findText = w > 0 ? whole : longest;
        hits[i].count = w > 0 ? w : int(body.count(foldedLongest));
    }
    return hits;
}

int TextIndex::fileCount()
{
    if (!m_db)
        return 0;
    Statement q(m_db, "SELECT count(*) FROM files");
    return q.ok() && q.step() == SQLITE_ROW ? int(q.int64(0)) : 0;
}

qint64 TextIndex::fileBytes() const
{
    return QFileInfo(m_file).size() + QFileInfo(m_file + QStringLiteral("-wal")).size();
}
