/*
 * Serves float samples out of a read-only file mapping. MappedData::map opens, measures and maps
 * the file and yields a shared owner; the source counts the whole samples in it, copies ranges
 * out, and can advise the kernel to drop pages already passed. cleanup removes the file by its
 * path and leaves the mapping alone.
 */
#include "engine/foundation/DiskBackedAudioSampleSource.hpp"

#include "engine/foundation/detail/SampleWindow.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velquor {

std::shared_ptr<DiskBackedAudioSampleSource::MappedData const> DiskBackedAudioSampleSource::MappedData::map(
    std::filesystem::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        int const error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "stat " + path.string());
    }
    std::size_t const size = std::size_t(info.st_size);
    void* data = nullptr;
    // An empty file cannot be mapped and needs no bytes.
    if (size > 0) {
        data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            int const error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "mmap " + path.string());
        }
    }
    ::close(fd);
    // The mapping outlives the closed descriptor. The constructor is private, which rules out
    // make_shared.
    return std::shared_ptr<MappedData const>(new MappedData(static_cast<std::byte const*>(data), size));
}

DiskBackedAudioSampleSource::MappedData::MappedData(std::byte const* data, std::size_t size)
    : data_(data)
    , size_(size)
{
}

DiskBackedAudioSampleSource::MappedData::~MappedData()
{
    if (data_ != nullptr) {
        ::munmap(const_cast<std::byte*>(data_), size_);
    }
}

// Trailing bytes short of a whole sample are ignored: 10 bytes count as 2 samples. The mapping
// must not be null, as its size is read here.
DiskBackedAudioSampleSource::DiskBackedAudioSampleSource(
    std::shared_ptr<MappedData const> mappedData, std::filesystem::path fileURL)
    : mappedData_(std::move(mappedData))
    , fileURL_(std::move(fileURL))
    , sampleCount_(static_cast<std::int64_t>(mappedData_->size() / floatStride))
{
}

void DiskBackedAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const
{
    std::int64_t const n = detail::clampedSampleCount(sampleCount_, offset, count);
    if (n > 0) {
        std::memmove(
            destination, mappedData_->data() + std::size_t(offset) * floatStride, std::size_t(n) * floatStride);
    }
}

void DiskBackedAudioSampleSource::releasePagesBefore(std::int64_t sampleIndex) const
{
    static auto const pageSize = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
    auto const samples = std::clamp<std::int64_t>(sampleIndex, 0, sampleCount_);
    // Rounded down to a page boundary, so the page holding the sample itself stays: with 4096-byte
    // pages, sample 3000 gives 12000 bytes and then 8192.
    auto const bytes = samples * floatStride / pageSize * pageSize;
    if (bytes > 0) {
        // Advice only: a refusal leaves the pages where they are.
        ::madvise(const_cast<std::byte*>(mappedData_->data()), std::size_t(bytes), MADV_DONTNEED);
    }
}

void DiskBackedAudioSampleSource::cleanup() const
{
    std::error_code ignored;
    // The error_code overload does not throw when removal fails, which matters because
    // TemporaryFileGuard calls this from its destructor.
    std::filesystem::remove(fileURL_, ignored);
}

} // namespace velquor
