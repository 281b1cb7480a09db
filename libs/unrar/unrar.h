/*
 * The RAR extraction API of libunrar: open an archive set, walk its entries,
 * extract or skip each one, with callbacks for volume changes and data blocks.
 * Plain C; nothing throws across it.
 */
#ifndef INSTALL_UNRAR_H
#define INSTALL_UNRAR_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#include <windows.h>
#define UNRAR_API __declspec(dllexport)
#else
#include <stdint.h>
typedef void *HANDLE;
typedef unsigned int UINT;
typedef intptr_t LPARAM;
#define CALLBACK
#define PASCAL
#define UNRAR_API __attribute__((visibility("default")))
#endif

/* Result codes. 0 is success; 10 ends the entry walk normally. */
#define ERAR_SUCCESS          0
#define ERAR_END_ARCHIVE     10
#define ERAR_NO_MEMORY       11
#define ERAR_BAD_DATA        12 /* damaged data or checksum mismatch */
#define ERAR_BAD_ARCHIVE     13 /* not a RAR archive, or damaged headers */
#define ERAR_UNKNOWN_FORMAT  14 /* a format or unpack version this library cannot decode */
#define ERAR_EOPEN           15 /* the archive file cannot be opened */
#define ERAR_ECREATE         16 /* an output file or folder cannot be created, or its path is refused */
#define ERAR_ECLOSE          17
#define ERAR_EREAD           18 /* reading an archive volume failed */
#define ERAR_EWRITE          19 /* writing an output file failed (disk full, for example) */
#define ERAR_SMALL_BUF       20 /* a comment did not fit its buffer and was cut */
#define ERAR_UNKNOWN         21
#define ERAR_MISSING_PASSWORD 22 /* the entry is encrypted and no password is set */
#define ERAR_EREFERENCE      23
#define ERAR_BAD_PASSWORD    24 /* the password is wrong (RAR 5 knows it at once; older formats, where
                                   only the checksum tells, may also mean damaged data) */
#define ERAR_MISSING_VOLUME  40 /* the next volume of the set is not there */
#define ERAR_ABORTED         42 /* a callback answered -1: the entry was stopped by the caller */

/* Open modes. */
#define RAR_OM_LIST           0
#define RAR_OM_EXTRACT        1
#define RAR_OM_LIST_INCSPLIT  2

/* Operations for RARProcessFile. */
#define RAR_SKIP              0
#define RAR_TEST              1
#define RAR_EXTRACT           2

/* Modes of the change-volume callback. */
#define RAR_VOL_ASK           0 /* the next volume is missing: answer >0 to look again (asked again while
                                     it stays missing, without limit), 0 or -1 to give up */
#define RAR_VOL_NOTIFY        1 /* the next volume has been opened */

/* Bits of RARHeaderData.Flags. */
#define RHDF_SPLITBEFORE   0x01 /* continued from the previous volume */
#define RHDF_SPLITAFTER    0x02 /* continued in the next volume */
#define RHDF_ENCRYPTED     0x04
#define RHDF_SOLID         0x10
#define RHDF_DIRECTORY     0x20

/* Host systems of RARHeaderData.HostOS. */
#define RAR_HOST_MSDOS 0
#define RAR_HOST_OS2   1
#define RAR_HOST_WIN32 2
#define RAR_HOST_UNIX  3

/* Comment states (CmtState). */
#define RAR_CMT_NONE      0
#define RAR_CMT_COMPLETE  1
/* Other values are ERAR_ codes: ERAR_SMALL_BUF (cut to fit), ERAR_BAD_DATA, ERAR_UNKNOWN_FORMAT. */

struct RARHeaderData {
    char ArcName[260];          /* volume that holds the start of the entry */
    char FileName[260];         /* stored path, '/' separated, UTF-8, always zero-terminated: a longer
                                   path is cut at 259 bytes, before a character that would not fit */
    unsigned int Flags;         /* RHDF_ bits */
    unsigned int PackSize;      /* low 32 bits of the packed size */
    unsigned int UnpSize;       /* low 32 bits of the unpacked size */
    unsigned int HostOS;
    unsigned int FileCRC;       /* stored CRC32, 0 where the entry has none */
    unsigned int FileTime;      /* MS-DOS date and time */
    unsigned int UnpVer;        /* unpack version, e.g. 20, 29, 50 */
    unsigned int Method;        /* 0x30 stored ... 0x35 best */
    unsigned int FileAttr;
    char *CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
    unsigned int UnpSizeHigh;   /* high 32 bits of the unpacked size */
    unsigned int PackSizeHigh;  /* high 32 bits of the packed size */
};

struct RAROpenArchiveData {
    char *ArcName;              /* path of the first volume */
    unsigned int OpenMode;      /* RAR_OM_ */
    unsigned int OpenResult;    /* out: 0 or an ERAR_ code */
    char *CmtBuf;               /* in: buffer for the archive comment, or NULL */
    unsigned int CmtBufSize;    /* in: its size in bytes */
    unsigned int CmtSize;       /* out: bytes of comment stored in CmtBuf, with its terminating zero */
    unsigned int CmtState;      /* out: RAR_CMT_ or an ERAR_ code */
};

/* Messages of the callback set with RARSetCallback. */
#define UCM_CHANGEVOLUME 0 /* P1: the volume's name (char *, may be changed in place), P2: RAR_VOL_ mode */
#define UCM_PROCESSDATA  1 /* P1: the unpacked bytes, P2: their count */
#define UCM_NEEDPASSWORD 2 /* P1: a buffer (char *) for the password, P2: its size; answer -1 to refuse */

typedef int(CALLBACK *UNRARCALLBACK)(UINT msg, LPARAM UserData, LPARAM P1, LPARAM P2);
typedef int(CALLBACK *CHANGEVOLPROC)(char *ArcName, int Mode);
typedef int(CALLBACK *PROCESSDATAPROC)(unsigned char *Addr, int Size);

UNRAR_API HANDLE PASCAL RAROpenArchive(struct RAROpenArchiveData *ArchiveData);
UNRAR_API int PASCAL RARCloseArchive(HANDLE hArcData);
UNRAR_API int PASCAL RARReadHeader(HANDLE hArcData, struct RARHeaderData *HeaderData);
/* DestPath NULL: the working directory. DestName must be NULL (renaming is not supported). */
UNRAR_API int PASCAL RARProcessFile(HANDLE hArcData, int Operation, char *DestPath, char *DestName);
UNRAR_API void PASCAL RARSetChangeVolProc(HANDLE hArcData, CHANGEVOLPROC ChangeVolProc);
UNRAR_API void PASCAL RARSetProcessDataProc(HANDLE hArcData, PROCESSDATAPROC ProcessDataProc);
/* Before the first RARReadHeader for a set whose headers are encrypted; the copy is wiped when
   the archive is closed. */
UNRAR_API void PASCAL RARSetPassword(HANDLE hArcData, char *Password);
/* Asked for volumes, data and passwords; the procs set below are called beside it. */
UNRAR_API void PASCAL RARSetCallback(HANDLE hArcData, UNRARCALLBACK Callback, LPARAM UserData);
UNRAR_API int PASCAL RARGetDllVersion(void);

/* Extensions of this library. */
/* A short English text for an ERAR_ code, e.g. "the data is damaged". When the last call on this
   thread returned that code for a reason worth naming, the text names it ("the entry begins in an
   earlier volume", the size of a dictionary that is too large). Never NULL. */
UNRAR_API const char *PASCAL RARErrorText(int Code);
/* The file name of the volume that the last ERAR_MISSING_VOLUME or ERAR_EOPEN was about, or "". */
UNRAR_API const char *PASCAL RARLastVolumeName(HANDLE hArcData);
/* The path of the set's first volume when the archive was opened at a later volume and the first
   lies beside it (as named by the set's scheme), or "" (opened at the first, or the first is not
   there). Entries that begin before the opened volume fail with ERAR_BAD_DATA. */
UNRAR_API const char *PASCAL RARFirstVolumeName(HANDLE hArcData);

#ifdef __cplusplus
}
#endif
#endif
