#pragma once

#include "base/FolderChange.h"
#include "browse/TextIndex.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

class PdfRenderService;
class TextIndexWriter;

// Keeps the full-text index of the PDFs below the root current.  A walk of
// the root (and, on a change report, of the changed folder) finds the PDFs,
// leaves the index's rows of files that are gone, and has the render
// service read the text of the new and changed ones on its background lane
// (below documents, preparation and file pictures; a few files queued at a
// time).  What was read is stored: text, or a mark that the file has none
// (a scan), is encrypted or unreadable, so that it is not read again until
// its size or write time changes.
//
// The walks and the writes run on a thread of the indexer's own; searches
// are answered on the caller's thread from a second connection to the
// file, with what is stored so far.  A full disk stops the indexing with
// one stopped() and touches nothing else; a damaged or locked file was
// moved aside and rebuilt when the index was opened.
//
// Made and used on the UI thread; `service` must outlive it.
class TextIndexer : public QObject
{
    Q_OBJECT
public:
    TextIndexer(PdfRenderService &service, const QString &indexFile, QObject *parent = nullptr);
    ~TextIndexer() override;

    QString indexFile() const { return m_indexFile; }

    // Indexes every PDF below `root` (trailing "/"), and keeps at it; the
    // work for an earlier root is dropped.  The same root again walks it again.
    void setRoot(const QString &root);
    QString root() const { return m_root; }
    // Something changed at `path`, a file or a folder (as a watcher reports
    // it, before or after a change): the folder it names, or else the one it
    // lies in, is walked again on the indexer's thread (files gone leave the
    // index, new and changed ones are read).
    void changed(const QString &path);
    // A watcher's report: the folders it names are walked again - a file's
    // folder, a folder made or read again itself, a renamed item's old and
    // new folders - without looking anything up on disk.
    void changed(const sheafline::FolderChange &change);
    // Forgets every file and text and removes the index file, and stops:
    // nothing is indexed until the next setRoot().  Returns once done.
    void forgetAll();

    // True while files wait to be read; done / total: files of the walks
    // the index holds current / all of them.
    bool isIndexing() const { return m_done < m_total; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    // True once stopped by a full disk (until forgetAll() or a new root).
    bool isStopped() const { return m_stopped; }

    // The files below `folder` whose text holds every word of `query`, from
    // what is stored now (nothing before the writer has opened the file).
    QList<TextIndex::Hit> search(const QString &query, const QString &folder, int limit = TextIndex::defaultLimit);

    // Most bytes the index file may take (0: as many as the disk has); past
    // it indexing stops as on a full disk.
    void setSizeLimit(qint64 bytes);

    // Waits until everything asked of the writer so far is done (tests and
    // the benchmark).
    void sync();

signals:
    // The counts changed: a walk found files, or one was stored.
    void progress(int done, int total);
    // New text is stored: a search may find more now.
    void indexChanged();
    // Indexing stopped (the disk is full); said once.
    void stopped(const QString &message);

private:
    void onProgress(int done, int total, bool stored);

    PdfRenderService &m_service;
    QString m_indexFile;
    QString m_root;
    QThread m_thread;
    TextIndexWriter *m_writer = nullptr; // lives on m_thread
    std::unique_ptr<TextIndex> m_reader;
    bool m_writerOpened = false;
    int m_done = 0;
    int m_total = 0;
    bool m_stopped = false;
};
