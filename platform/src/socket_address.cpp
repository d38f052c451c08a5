/*
 * Converts between dotted IPv4 text, host-order integers and sockaddr_in; addresses stay in host
 * order until makeAddress turns them and the port to network order.
 */
#include "zelk/platform/socket.h"

namespace zelk::platform {

bool parseIPv4(const char* text, std::uint32_t& hostOrder)
{
    in_addr a{};
    if (!text || ::inet_pton(AF_INET, text, &a) != 1)
        return false;
    hostOrder = ntohl(a.s_addr);
    return true;
}

sockaddr_in makeAddress(std::uint32_t hostOrderAddr, std::uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(hostOrderAddr);
    return sa;
}

}  // namespace zelk::platform
