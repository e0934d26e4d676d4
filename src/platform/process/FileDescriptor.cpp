/*
 * Empties the field before the system call, so a repeated close does nothing.
 */
#include "platform/process/FileDescriptor.hpp"

#include <unistd.h>

namespace lumora::process {

void FileDescriptor::close()
{
    if (descriptor_ >= 0) {
        ::close(std::exchange(descriptor_, -1));
    }
}

} // namespace lumora::process
