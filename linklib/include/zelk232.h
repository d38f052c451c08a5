/* zelk232 — reader link library.
 *
 * One request/answer transaction with a 13.56 MHz reader (W_IO) over a serial port or an
 * IPv4 socket, plus the settings it runs with and an optional traffic log. The fourteen
 * functions below are the whole interface; their names are what programs bind to.
 *
 * The exports are meant to be called from one thread at a time. Serial transactions on the
 * same port are serialised between processes and threads by the port lock "ZelkCOM<n>".
 */
#ifndef ZELK232_H
#define ZELK232_H

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Windows: exported by name and ordinal through zelk232.def, with the standard calling
 * convention (the callee pops the arguments) that programs binding to the DLL expect. */
#if defined(_WIN32)
#define ZELK232_API
#define ZELK232_CALL __stdcall
#elif defined(ZELK232_BUILDING)
#define ZELK232_API __attribute__((visibility("default")))
#define ZELK232_CALL
#else
#define ZELK232_API
#define ZELK232_CALL
#endif

/* Most answer data bytes W_IO writes into Answer. A longer answer is refused with
 * ZELK_RC_UNPARSABLE and nothing is written. */
#define ZELK232_MAX_ANSWER 10000

/* Answer codes returned by W_IO. */
enum {
    ZELK_RC_OK = 0x00,          /* data answer received (or status 0 from the reader) */
    ZELK_RC_NACK1 = 0x01,       /* reader: check error in the request */
    ZELK_RC_NACK2 = 0x02,       /* reader: unknown command */
    ZELK_RC_NACK3 = 0x03,       /* reader: wrong command parameters */
    ZELK_RC_NACK4 = 0x04,       /* reader: resources exhausted */
    ZELK_RC_NACK5 = 0x05,       /* reader: hardware fault */
    ZELK_RC_ACK = 0x55,         /* reader: done, no data */
    ZELK_RC_LOCK_FAILED = 0xF0, /* the port lock could not be made or waited for */
    ZELK_RC_SEQUENCE = 0xF7,    /* the answer's sequence byte is not the request's */
    ZELK_RC_CHECK = 0xF8,       /* check error in the answer */
    ZELK_RC_UNPARSABLE = 0xF9,  /* answer too short, of unknown kind, or longer than ZELK232_MAX_ANSWER */
    ZELK_RC_NO_PORT = 0xFA,     /* no port or network address set */
    ZELK_RC_PORT_BUSY = 0xFB,   /* port lock held by someone else beyond WaitPortTimeout */
    ZELK_RC_READ = 0xFC,        /* reading from the port or socket failed */
    ZELK_RC_WRITE = 0xFD,       /* writing to the port or socket failed or was short */
    ZELK_RC_OPEN = 0xFE,        /* port not opened, or socket not created, bound or connected */
    ZELK_RC_NO_ANSWER = 0xFF    /* no complete answer frame within the time-outs */
};

/* Serial-port parameters (24 bytes). */
typedef struct TComInfo {
    uint32_t Size; /* length known to the caller; the library stores 24 */
    uint8_t Port;  /* COM port number 1..255; 0 = no port */
    uint8_t Reserved[3];
    uint32_t BaudRate;            /* bit/s */
    uint32_t WaitPortTimeout;     /* ms to wait for the port lock */
    uint32_t ReadTotalTimeout;    /* ms for the whole answer, from the end of the request */
    uint32_t ReadNextByteTimeout; /* ms between two answer bytes once an answer has started */
} TComInfo, *PComInfo;

typedef char TPathStr[261];
typedef char TFmtStr[65];
typedef char TMarkStr[21];

/* TLogInfo.Options bits */
enum {
    ZELK_LOG_REQUESTS = 0x01,
    ZELK_LOG_ANSWERS = 0x02,
    ZELK_LOG_DROP_ECHO = 0x04, /* leave out an echo of the request at the start of an answer */
    ZELK_LOG_TIMESTAMP = 0x08,
    ZELK_LOG_MARKS = 0x10,
    ZELK_LOG_LOCALE_TIME = 0x40, /* time stamp in the locale's date and time format */
    ZELK_LOG_DUMP = 0x80         /* 16 bytes a line, a gap after the eighth */
};

/* Traffic log parameters (376 bytes). */
typedef struct TLogInfo {
    uint32_t Size;        /* the library stores 376 */
    TPathStr FileName;    /* default "Zelk232.log", relative to the current directory */
    TFmtStr DateFormat;   /* default "dd/mm/yyyy hh:nn:ss\".\"zzz " */
    TMarkStr RequestMark; /* default "> " */
    TMarkStr AnswerMark;  /* default "< " */
    uint16_t Options;     /* ZELK_LOG_* bits, default 0 */
    uint8_t LineWidth;    /* 0 = lines are never broken */
    uint8_t WriteFailed;  /* set by the library when an entry could not be written whole since
                             W_EnableLog (a full disk); W_SetLogParams leaves it alone */
} TLogInfo, *PLogInfo;

/* Frame parameters (8 bytes). */
typedef struct TProtocolInfo {
    uint8_t DisableAddress; /* 1: frames carry no address byte */
    uint8_t Reserved[3];
    uint32_t CheckMode; /* 0 none, 1 sum, 2 CRC16, 3 FCS; other values are ignored when set */
} TProtocolInfo, *PProtocolInfo;

/* Network socket types for W_SetIPParams. */
enum { ZELK_PROTO_TCP = 1, ZELK_PROTO_UDP = 2 };

typedef enum TAccessMethod { amLocal = 0, amLan = 1 } TAccessMethod;
typedef enum TReaderState { rsNone = 0, rsOutRoute = 1, rsOut = 2, rsIn = 3, rsStore = 4 } TReaderState;

ZELK232_API void ZELK232_CALL W_GetPortParams(PComInfo Info);
/* Closes the port, takes min(Info->Size, 24) bytes, switches to serial access and opens the
 * port; true when it opened. */
ZELK232_API bool ZELK232_CALL W_SetPortParams(PComInfo Info);
/* Takes only the three time-outs of Info (min(Info->Size, 24) bytes read); the port, its speed
 * and the access method stay, and no port is closed or opened, so the lines DTR and RTS stay up.
 * For a caller that gives one transaction more time. */
ZELK232_API void ZELK232_CALL W_SetTimeouts(PComInfo Info);
ZELK232_API void ZELK232_CALL W_GetLogParams(PLogInfo Info);
ZELK232_API void ZELK232_CALL W_SetLogParams(PLogInfo Info);
ZELK232_API bool ZELK232_CALL W_EnableLog(void);
ZELK232_API void ZELK232_CALL W_DisableLog(void);
/* One transaction. AnswerLen is 0 unless a data answer came; Answer needs room for
 * ZELK232_MAX_ANSWER bytes (or for the longest answer of the commands the caller sends). */
ZELK232_API uint8_t ZELK232_CALL W_IO(uint8_t Address, uint8_t Command, int32_t DataLen, const uint8_t* Data,
                                      int32_t* AnswerLen, uint8_t* Answer);
/* Copy the last raw answer / request when it is not empty and fits *Len; *Len is then set to
 * its length in every case. */
ZELK232_API void ZELK232_CALL W_LastAnswer(int32_t* Len, uint8_t* Buf);
ZELK232_API void ZELK232_CALL W_LastRequest(int32_t* Len, uint8_t* Buf);
ZELK232_API void ZELK232_CALL W_GetProtocolParams(PProtocolInfo Info);
ZELK232_API void ZELK232_CALL W_SetProtocolParams(PProtocolInfo Info);
ZELK232_API void ZELK232_CALL W_GetIPParams(int32_t* Proto, struct sockaddr_in* Addr);
/* Proto is ZELK_PROTO_TCP or ZELK_PROTO_UDP; switches to network access. */
ZELK232_API bool ZELK232_CALL W_SetIPParams(int32_t Proto, struct sockaddr_in Addr);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(TComInfo) == 24 && offsetof(TComInfo, Port) == 4 && offsetof(TComInfo, BaudRate) == 8 &&
              offsetof(TComInfo, WaitPortTimeout) == 12 && offsetof(TComInfo, ReadTotalTimeout) == 16 &&
              offsetof(TComInfo, ReadNextByteTimeout) == 20);
static_assert(sizeof(TLogInfo) == 376 && offsetof(TLogInfo, FileName) == 4 && offsetof(TLogInfo, DateFormat) == 265 &&
              offsetof(TLogInfo, RequestMark) == 330 && offsetof(TLogInfo, AnswerMark) == 351 &&
              offsetof(TLogInfo, Options) == 372 && offsetof(TLogInfo, LineWidth) == 374);
static_assert(sizeof(TProtocolInfo) == 8 && offsetof(TProtocolInfo, CheckMode) == 4);
static_assert(sizeof(struct sockaddr_in) == 16);
#else
_Static_assert(sizeof(TComInfo) == 24 && offsetof(TComInfo, ReadNextByteTimeout) == 20, "TComInfo layout");
_Static_assert(sizeof(TLogInfo) == 376 && offsetof(TLogInfo, Options) == 372 && offsetof(TLogInfo, LineWidth) == 374,
               "TLogInfo layout");
_Static_assert(sizeof(TProtocolInfo) == 8 && offsetof(TProtocolInfo, CheckMode) == 4, "TProtocolInfo layout");
#endif

#endif /* ZELK232_H */
