#include "browse/TextIndexer.h"

#include "base/FileStamp.h"
#include "base/NativeFileNameQt.h"
#include "viewer/PdfRenderService.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <deque>

namespace {

// Files the render service is asked for at a time: enough that its lane
// never waits for the next, few enough that a new root drops little.
constexpr int filesInFlight = 4;

bool hasText(const QStringList &pages)
{
    for (const QString &page : pages)
        for (const QChar c : page)
            if (!c.isSpace())
                return true;
    return false;
}

} // namespace

// The indexer's half on its own thread: the writing connection, the walks,
// the files waiting to be read and those the service is reading.
class TextIndexWriter : public QObject
{
    Q_OBJECT
public:
    TextIndexWriter(PdfRenderService &service, QString file) : m_service(service), m_file(std::move(file)) {}

    void open()
    {
        m_index = std::make_unique<TextIndex>(m_file);
        m_index->setSizeLimit(m_sizeLimit);
        emit opened(m_index->isOpen());
    }

    void setSizeLimit(qint64 bytes)
    {
        m_sizeLimit = bytes;
        if (m_index)
            m_index->setSizeLimit(bytes);
    }

    void setRoot(const QString &root)
    {
        dropWork();
        m_root = root;
        m_stopped = false;
        if (root.isEmpty())
            return;
        if (!m_index)
            open();
        walk(root);
    }

    void changed(const QString &path)
    {
        if (m_root.isEmpty() || m_stopped)
            return;
        const QFileInfo info(path);
        QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (folder.startsWith(m_root))
            walk(folder);
    }

    // `folder` (trailing "/") is walked again when it lies below the root.
    void folderChanged(const QString &folder)
    {
        if (!m_root.isEmpty() && !m_stopped && folder.startsWith(m_root))
            walk(folder);
    }

    void forgetAll()
    {
        dropWork();
        m_root.clear();
        m_stopped = false;
        // The texts are wiped first, so that nothing of them is left should
        // the file not go.
        if (m_index)
            m_index->forgetAll();
        m_index.reset();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(m_file + QLatin1String(suffix));
        report(false);
    }

    void fileTextRead(const QString &path, const FileStamp &stamp, PdfOpenStatus status, const QStringList &pages)
    {
        if (!m_reading.remove(path))
            return; // asked for by an earlier root, or by another indexer
        if (!m_index || m_stopped)
            return;
        bool stored = false;
        if (!stamp.isFile()) {
            m_index->remove({path});
            m_known.remove(path);
        } else {
            TextIndex::FileRow row{stamp.size, stamp.modifiedMs, TextIndex::State::Indexed};
            if (status == PdfOpenStatus::NeedsPassword || status == PdfOpenStatus::WrongPassword)
                row.state = TextIndex::State::Encrypted;
            else if (status != PdfOpenStatus::Ok)
                row.state = TextIndex::State::Unreadable;
            else if (!hasText(pages))
                row.state = TextIndex::State::NoText;
            stored = m_index->store(path, row, row.state == TextIndex::State::Indexed ? pages : QStringList());
            if (!stored && m_index->diskFull()) {
                stop();
                return;
            }
        }
        feed();
        report(stored);
    }

signals:
    void opened(bool ok);
    void progress(int done, int total, bool stored);
    void stopped(const QString &message);

private:
    // Every PDF below `folder`; rows of files no longer there go, files the
    // index does not hold current wait to be read.
    void walk(const QString &folder)
    {
        if (!m_index || !m_index->isOpen())
            return;
        const QHash<QString, TextIndex::FileRow> rows = m_index->filesBelow(folder);
        QSet<QString> seen;
        QDirIterator it(folder, {QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Looked up as the service looks it up before it reads the file.
            const FileStamp stamp = FileStamp::of(path);
            if (!stamp.isFile())
                continue;
            seen.insert(path);
            m_known.insert(path);
            const auto row = rows.constFind(path);
            const bool current = row != rows.cend() && row->size == stamp.size && row->mtimeMs == stamp.modifiedMs;
            if (!current && !m_waitingSet.contains(path) && !m_reading.contains(path)) {
                m_waiting.push_back(path);
                m_waitingSet.insert(path);
            }
        }
        QStringList gone;
        for (auto row = rows.cbegin(); row != rows.cend(); ++row)
            if (!seen.contains(row.key()))
                gone << row.key();
        // The known files below the folder that the walk did not find.
        for (auto k = m_known.begin(); k != m_known.end();) {
            if (k->startsWith(folder) && !seen.contains(*k))
                k = m_known.erase(k);
            else
                ++k;
        }
        m_index->remove(gone);
        feed();
        report(!gone.isEmpty());
    }

    // Keeps a few files with the service.
    void feed()
    {
        QStringList ask;
        while (int(m_reading.size()) + ask.size() < filesInFlight && !m_waiting.empty()) {
            const QString path = m_waiting.front();
            m_waiting.pop_front();
            m_waitingSet.remove(path);
            m_reading.insert(path);
            ask << path;
        }
        m_service.queueFileTexts(ask);
    }

    void dropWork()
    {
        const QStringList dropped = m_service.cancelFileTexts();
        for (const QString &path : dropped)
            m_reading.remove(path);
        // Files under way still answer; their answers are not wanted.
        m_reading.clear();
        m_waiting.clear();
        m_waitingSet.clear();
        m_known.clear();
    }

    void stop()
    {
        m_stopped = true;
        const QString reason = m_index ? m_index->lastError() : QString();
        dropWork();
        emit stopped(reason);
        report(false);
    }

    void report(bool stored)
    {
        const int total = int(m_known.size());
        const int left = int(m_waiting.size() + m_reading.size());
        emit progress(m_stopped ? total : qMax(0, total - left), total, stored);
    }

    PdfRenderService &m_service;
    QString m_file;
    std::unique_ptr<TextIndex> m_index;
    QString m_root;
    bool m_stopped = false;
    std::deque<QString> m_waiting;
    QSet<QString> m_waitingSet;
    QSet<QString> m_reading;
    QSet<QString> m_known; // every PDF the walks found
    qint64 m_sizeLimit = 0;
};

TextIndexer::TextIndexer(PdfRenderService &service, const QString &indexFile, QObject *parent)
    : QObject(parent), m_service(service), m_indexFile(indexFile)
{
    m_thread.setObjectName(QStringLiteral("text-index"));
    m_writer = new TextIndexWriter(service, indexFile);
    m_writer->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    connect(&service, &PdfRenderService::fileTextRead, m_writer, &TextIndexWriter::fileTextRead);
    connect(m_writer, &TextIndexWriter::progress, this, &TextIndexer::onProgress);
    // Searches read the file once the writer has made (or repaired) it.
    connect(m_writer, &TextIndexWriter::opened, this, [this](bool ok) {
        m_reader.reset();
        m_writerOpened = ok;
    });
    connect(m_writer, &TextIndexWriter::stopped, this, [this](const QString &reason) {
        if (m_stopped)
            return;
        m_stopped = true;
        emit stopped(reason);
    });
    m_thread.start();
    QMetaObject::invokeMethod(m_writer, &TextIndexWriter::open);
}

TextIndexer::~TextIndexer()
{
    QMetaObject::invokeMethod(m_writer, [w = m_writer] { w->setRoot(QString()); });
    m_thread.quit();
    m_thread.wait();
}

void TextIndexer::setRoot(const QString &root)
{
    m_root = root;
    m_stopped = false;
    QMetaObject::invokeMethod(m_writer, [w = m_writer, root] { w->setRoot(root); });
}

void TextIndexer::changed(const QString &path)
{
    QMetaObject::invokeMethod(m_writer, [w = m_writer, path] { w->changed(path); });
}

void TextIndexer::changed(const sheafline::FolderChange &change)
{
    using Kind = sheafline::FolderChange::Kind;
    const auto folderOf = [](const sheafline::NativeFileName &name) {
        QString folder = sheafline::toQString(name);
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        return folder;
    };
    QStringList folders;
    const auto add = [&](const QString &folder) {
        if (!folders.contains(folder))
            folders.append(folder);
    };
    switch (change.kind) {
    case Kind::Rescan:
    case Kind::RootGone:
        add(folderOf(change.path));
        break;
    case Kind::Renamed:
        add(folderOf(change.path.parent()));
        add(folderOf(change.isFolder ? change.newPath : change.newPath.parent()));
        break;
    case Kind::Created:
    case Kind::Changed:
        // A new folder may arrive with its files (moved in whole).
        add(folderOf(change.isFolder ? change.path : change.path.parent()));
        break;
    case Kind::Removed:
        add(folderOf(change.path.parent()));
        break;
    }
    for (const QString &folder : std::as_const(folders))
        QMetaObject::invokeMethod(m_writer, [w = m_writer, folder] { w->folderChanged(folder); });
}

void TextIndexer::forgetAll()
{
    m_root.clear();
    m_stopped = false;
    m_reader.reset();
    m_writerOpened = false;
    QMetaObject::invokeMethod(m_writer, &TextIndexWriter::forgetAll, Qt::BlockingQueuedConnection);
}

void TextIndexer::setSizeLimit(qint64 bytes)
{
    QMetaObject::invokeMethod(m_writer, [w = m_writer, bytes] { w->setSizeLimit(bytes); });
}

void TextIndexer::sync()
{
    QMetaObject::invokeMethod(m_writer, [] {}, Qt::BlockingQueuedConnection);
}

QList<TextIndex::Hit> TextIndexer::search(const QString &query, const QString &folder, int limit)
{
    // The reader comes after the writer has made (or repaired) the file.
    // Never waits for the writer (it may be walking a large folder).
    if (!m_writerOpened)
        return {};
    if (!m_reader || !m_reader->isOpen())
        m_reader = std::make_unique<TextIndex>(m_indexFile, TextIndex::Mode::Reader);
    return m_reader->search(query, folder, limit);
}

void TextIndexer::onProgress(int done, int total, bool stored)
{
    const bool changed = done != m_done || total != m_total;
    m_done = done;
    m_total = total;
    if (changed)
        emit progress(done, total);
    if (stored)
        emit indexChanged();
}

#include "TextIndexer.moc"
