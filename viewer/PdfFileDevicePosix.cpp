#include "viewer/PdfFileDevice.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<PdfFileDevice> PdfFileDevice::fromDescriptor(int fd)
{
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<PdfFileDevice> device(new PdfFileDevice(fd, st.st_size));
    // Unbuffered: the device keeps its own read-ahead.
    device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return device;
}

PdfFileDevice::PdfFileDevice(int fd, qint64 size) : m_fd(fd), m_size(size)
{
}

PdfFileDevice::~PdfFileDevice()
{
    ::close(m_fd);
}

qint64 PdfFileDevice::readAt(qint64 offset, char *data, qint64 maxSize) const
{
    qint64 done = 0;
    while (done < maxSize) {
        const ssize_t n = ::pread(m_fd, data + done, size_t(maxSize - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break; // the end, or a file cut short since it was opened
        done += n;
    }
    return done;
}

qint64 PdfFileDevice::readData(char *data, qint64 maxSize)
{
    const qint64 at = pos();
    qint64 done = 0;
    while (done < maxSize) {
        const qint64 offset = at + done;
        if (m_aheadAt >= 0 && offset >= m_aheadAt && offset < m_aheadAt + m_ahead.size()) {
            const qint64 n = std::min(maxSize - done, m_aheadAt + m_ahead.size() - offset);
            std::memcpy(data + done, m_ahead.constData() + (offset - m_aheadAt), size_t(n));
            done += n;
            continue;
        }
        if (maxSize - done >= kReadAhead) {
            // A large read goes straight to the caller.
            const qint64 n = readAt(offset, data + done, maxSize - done);
            if (n < 0)
                return done > 0 ? done : -1;
            return done + n;
        }
        m_ahead.resize(kReadAhead);
        const qint64 n = readAt(offset, m_ahead.data(), kReadAhead);
        if (n <= 0) {
            m_aheadAt = -1;
            m_ahead.clear();
            return n < 0 && done == 0 ? -1 : done;
        }
        m_ahead.truncate(n);
        m_aheadAt = offset;
    }
    return done;
}
