// The exported functions: argument checks and one process-wide Link.
#include <cstring>

#include "link.h"

using zelk::link::Link;

namespace {

// Built when the library is loaded, torn down (log closed, port closed) when it is unloaded.
Link& link()
{
    // A function-local static, so every export and kLoaded reach the same instance, and C++11
    // makes its construction thread-safe.
    static Link instance;
    return instance;
}

// On entry *len is the caller's buffer capacity, on return the stored record's size; a null len
// does nothing.
void copyLast(const zelk::link::Bytes& stored, int32_t* len, uint8_t* buf)
{
    if (!len)
        return;
    // Bytes are copied only when the whole record fits, so a too-small buffer still learns the
    // size it needs: capacity 4 for a 10-byte record leaves buf untouched and sets *len to 10.
    if (!stored.empty() && buf && static_cast<std::size_t>(*len) >= stored.size() && *len >= 0)
        std::memcpy(buf, stored.data(), stored.size());
    *len = static_cast<int32_t>(stored.size());
}

// Evaluating link() during static initialisation builds the instance when the library is loaded,
// not at the first exported call.
[[maybe_unused]] const bool kLoaded = (link(), true);

}  // namespace

extern "C" {

ZELK232_API void ZELK232_CALL W_GetPortParams(PComInfo Info)
{
    if (Info)
        link().getPortParams(*Info);
}

ZELK232_API bool ZELK232_CALL W_SetPortParams(PComInfo Info)
{
    // A null record returns false without closing or reopening the port.
    return Info && link().setPortParams(*Info);
}

ZELK232_API void ZELK232_CALL W_SetTimeouts(PComInfo Info)
{
    if (Info)
        link().setTimeouts(*Info);
}

ZELK232_API void ZELK232_CALL W_GetLogParams(PLogInfo Info)
{
    if (Info)
        link().getLogParams(*Info);
}

ZELK232_API void ZELK232_CALL W_SetLogParams(PLogInfo Info)
{
    if (Info)
        link().setLogParams(*Info);
}

ZELK232_API bool ZELK232_CALL W_EnableLog(void)
{
    return link().enableLog();
}

ZELK232_API void ZELK232_CALL W_DisableLog(void)
{
    link().disableLog();
}

ZELK232_API uint8_t ZELK232_CALL W_IO(uint8_t Address, uint8_t Command, int32_t DataLen, const uint8_t* Data,
                                      int32_t* AnswerLen, uint8_t* Answer)
{
    // Passed through unchecked: Link::io clears AnswerLen itself and treats null Data or a
    // non-positive DataLen as no data.
    return link().io(Address, Command, DataLen, Data, AnswerLen, Answer);
}

ZELK232_API void ZELK232_CALL W_LastAnswer(int32_t* Len, uint8_t* Buf)
{
    copyLast(link().lastAnswer(), Len, Buf);
}

ZELK232_API void ZELK232_CALL W_LastRequest(int32_t* Len, uint8_t* Buf)
{
    copyLast(link().lastRequest(), Len, Buf);
}

ZELK232_API void ZELK232_CALL W_GetProtocolParams(PProtocolInfo Info)
{
    if (Info)
        link().getProtocolParams(*Info);
}

ZELK232_API void ZELK232_CALL W_SetProtocolParams(PProtocolInfo Info)
{
    if (Info)
        link().setProtocolParams(*Info);
}

ZELK232_API void ZELK232_CALL W_GetIPParams(int32_t* Proto, struct sockaddr_in* Addr)
{
    // Read into locals so either out-pointer may be null on its own.
    int32_t proto = 0;
    sockaddr_in addr{};
    link().getIPParams(proto, addr);
    if (Proto)
        *Proto = proto;
    if (Addr)
        *Addr = addr;
}

ZELK232_API bool ZELK232_CALL W_SetIPParams(int32_t Proto, struct sockaddr_in Addr)
{
    // Switches the link to network access and closes the serial port; nothing is validated here
    // and the result is always true.
    return link().setIPParams(Proto, Addr);
}

}  // extern "C"
