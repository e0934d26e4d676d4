#pragma once

#include "engine/foundation/AudioSampleSource.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace velquor {

// Samples read from a headerless file of native-endian 32-bit floats, mapped into memory. Copies share the mapping
// and the file; the file stays until cleanup() (the mapping stays valid for the copies that hold it).
class DiskBackedAudioSampleSource final : public AudioSampleSource {
public:
    static constexpr int floatStride = 4; // bytes per sample

    // Read-only bytes of a mapped file, unmapped with the last copy.
    class MappedData {
    public:
        // Maps the whole file; throws std::system_error when it cannot be opened or mapped.
        static std::shared_ptr<MappedData const> map(std::filesystem::path const& path);
        ~MappedData();
        MappedData(MappedData const&) = delete;
        MappedData& operator=(MappedData const&) = delete;

        std::byte const* data() const { return data_; }
        std::size_t size() const { return size_; }

    private:
        MappedData(std::byte const* data, std::size_t size);
        std::byte const* data_;
        std::size_t size_;
    };

    DiskBackedAudioSampleSource(std::shared_ptr<MappedData const> mappedData, std::filesystem::path fileURL);

    std::filesystem::path const& fileURL() const { return fileURL_; }
    std::int64_t sampleCount() const override { return sampleCount_; }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;

    // Deletes the file; a missing or undeletable file is ignored.
    void cleanup() const;
    // Drops the mapped pages of the samples before `sampleIndex` from the process's memory, so a pass over a long file
    // keeps only what it reads; they are read from the file again if asked for. Never fails.
    void releasePagesBefore(std::int64_t sampleIndex) const;

private:
    std::shared_ptr<MappedData const> mappedData_;
    std::filesystem::path fileURL_;
    std::int64_t sampleCount_;
};

// Deletes a disk-backed source's temporary file however the scope that reads it ends, cancellation included.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(DiskBackedAudioSampleSource const& source)
        : source_(source)
    {
    }
    ~TemporaryFileGuard() { source_.cleanup(); }
    TemporaryFileGuard(TemporaryFileGuard const&) = delete;
    TemporaryFileGuard& operator=(TemporaryFileGuard const&) = delete;

private:
    DiskBackedAudioSampleSource const& source_;
};

} // namespace velquor
