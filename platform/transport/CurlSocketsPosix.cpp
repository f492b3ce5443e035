/*
 * Ends or closes a socket with POSIX calls; shutdown leaves the descriptor open.
 */
#include "platform/transport/CurlSupport.h"

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

void shutDownSocket(curl_socket_t socket) {
    ::shutdown(socket, SHUT_RDWR);
}

int closeSocket(curl_socket_t socket) {
    return ::close(socket);
}

} // namespace platform
