#pragma once

#include <QIODevice>

#include <memory>

// A read-only, random-access device over an open file for the PDF engine.
// The engine reads a document in many small pieces, each a seek and a read,
// and asks for the size before each; a plain QFile makes a system call or
// three of each.  This device learns the size once, when it is made, and
// reads ahead a large piece at a time at the offset asked for, so that a
// document costs a handful of reads.  A file cut short while it is read ends
// early: what is missing reads as the end of the file (never a fault).
//
// Owns its descriptor; one thread at a time.  The platform's own calls live
// in the layer beside this header (PdfFileDevicePosix.cpp).
class PdfFileDevice final : public QIODevice
{
public:
    // Takes `fd` (closed whatever the outcome); null when it is not an open
    // regular file.
    static std::unique_ptr<PdfFileDevice> fromDescriptor(int fd);
    ~PdfFileDevice() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

    // How much one read from the file asks for.
    static constexpr qint64 kReadAhead = 256 * 1024;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    PdfFileDevice(int fd, qint64 size);
    // Reads up to `maxSize` bytes at `offset` straight from the file; -1 on error.
    qint64 readAt(qint64 offset, char *data, qint64 maxSize) const;

    int m_fd;
    qint64 m_size;
    QByteArray m_ahead;      // the file's bytes from m_aheadAt on
    qint64 m_aheadAt = -1;
};
