#pragma once

#include <filesystem>

namespace lumora::test {

// While it lives, the system refuses the next move onto `destination` with `error`, as a full disk would: this test
// binary's renameat2() (the call behind files::moveItem) fails that one call and passes every other one to the
// kernel. It works for any user, root included, where a folder without write permission would not.
class RefusedMove {
public:
    RefusedMove(std::filesystem::path destination, int error);
    ~RefusedMove();
    RefusedMove(RefusedMove const&) = delete;
    RefusedMove& operator=(RefusedMove const&) = delete;

    // Whether the move was refused.
    bool happened() const;
};

} // namespace lumora::test
