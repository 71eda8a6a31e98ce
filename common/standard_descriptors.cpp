// Standard descriptors made sure to be open at start.
#include "common/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace common {

int standard_descriptors_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open gives the lowest free number: the closed one, as the lower ones are open.
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) return -1;
        if (null != fd) {
            close(null);
            return -1;
        }
    }
    return 0;
}

}  // namespace common
