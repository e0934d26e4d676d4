#include "recognizers/local/RefusedMove.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

namespace {

struct MoveRefusal {
    std::filesystem::path destination;
    int error = 0;
    bool happened = false;
};

std::mutex moveRefusalLock; // guards: moveRefusal
std::optional<MoveRefusal> moveRefusal;

// Whether this move is the one to refuse; it is refused once.
bool refusesMoveOnto(char const* destination)
{
    std::lock_guard const lock(moveRefusalLock);
    if (!moveRefusal || moveRefusal->happened || std::filesystem::path(destination) != moveRefusal->destination) {
        return false;
    }
    moveRefusal->happened = true;
    errno = moveRefusal->error;
    return true;
}

} // namespace

// Defined in the executable, it stands before the C library's for every caller linked into it.
extern "C" int renameat2(int fromFolder, char const* from, int toFolder, char const* to, unsigned int flags) noexcept
{
    if (refusesMoveOnto(to)) {
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace lumora::test {

RefusedMove::RefusedMove(std::filesystem::path destination, int error)
{
    std::lock_guard const lock(moveRefusalLock);
    moveRefusal = MoveRefusal { std::move(destination), error, false };
}

RefusedMove::~RefusedMove()
{
    std::lock_guard const lock(moveRefusalLock);
    moveRefusal.reset();
}

bool RefusedMove::happened() const
{
    std::lock_guard const lock(moveRefusalLock);
    return moveRefusal && moveRefusal->happened;
}

} // namespace lumora::test
