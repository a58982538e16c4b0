// SPDX-License-Identifier: Apache-2.0
/*
 * imfilter: document filter for instant-messenger message archives.
 *
 * This is the one header a host includes. It declares the records the host and the filter
 * share (the per-document FilterProc with its 24-byte SaveBlock, the host's HostFile, the
 * StyleDefinition and TabStop records handed to routines 49 and 4), the signatures of the
 * host's numbered output routines, and the twenty exported entry points.
 *
 * Calling sequence for one archive:
 *   VwGetRtns / VwGetInfo            entry table and filter facts (no instance needed)
 *   proc = VwAllocProc()             zeroed instance
 *   VwLocalUp(file, &stream, proc)   wrap the host file; resets every routine slot
 *   VwSetSoRtn(n, routine, proc)...  install output routines (routine 5 is required)
 *   VwSetUser(v1, v2, proc)          two values passed back on every routine call
 *   VwStreamOpen(stream, 0,0,0,proc) user id, partner and date from the path name
 *   VwStreamSection(stream, proc)    four styles, reading state
 *   VwStreamRead(stream, proc)...    paragraphs until routine 5 (2, 0) reports the end
 *   VwLocalDown(stream, &file); VwFreeProc(proc)
 * To save a position: VwStreamTell, then VwGetData. To return: VwSetData, then VwStreamSeek.
 */
#ifndef IMFILTER_FILTER_H
#define IMFILTER_FILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every entry point and every host routine is a plain C function with the cdecl calling
 * convention: the caller removes the arguments, so one no-op serves every signature. A program
 * that links the filter's objects directly instead of the DLL defines IMFILTER_STATIC. */
#if defined(_WIN32)
#define VW_CALL __cdecl
#if defined(IMFILTER_BUILDING)
#define VW_EXPORT __declspec(dllexport)
#elif defined(IMFILTER_STATIC)
#define VW_EXPORT
#else
#define VW_EXPORT __declspec(dllimport)
#endif
#else
#define VW_CALL
#if defined(IMFILTER_BUILDING)
#define VW_EXPORT __attribute__((visibility("default")))
#else
#define VW_EXPORT
#endif
#endif

/* The value VwGetInfo answers for item 12; a host compares it to recognise this filter. */
#define IMFILTER_INFO_ITEM12_VALUE 0x31464D49u /* the bytes "IMF1" */

/* Format identifier reported by VwGetInfo item 7. */
#define IMFILTER_FORMAT_ID 1306

/* Size of the block VwGetData and VwSetData copy (VwGetInfo item 1). */
#define IMFILTER_SAVE_BLOCK_SIZE 24

/* Sizes of the fixed areas of a FilterProc. */
#define IMFILTER_LEADING_AREA_SIZE 188
#define IMFILTER_SECOND_AREA_SIZE 2048
#define IMFILTER_TEXT_FIELD_SIZE 33 /* 32 characters and a NUL */
#define IMFILTER_TAG_BUFFER_ENTRIES 1024
#define IMFILTER_ROUTINE_SLOTS 121

/* The most characters of localUserId that descramble message text: the whole field but its
 * NUL. FilterProc.keyLength is never more. */
#define IMFILTER_KEY_LENGTH_MAX (IMFILTER_TEXT_FIELD_SIZE - 1)

/* Host text identifiers passed to routine 97; the host supplies the wording. */
#define IMFILTER_TEXT_UNKNOWN 82786u    /* an unnamed partner */
#define IMFILTER_TEXT_DATE 82787u       /* header, first column of line 1 */
#define IMFILTER_TEXT_LOCAL_USER 82789u /* header, second column of line 1 */
#define IMFILTER_TEXT_CONFERENCE 82790u /* opens a conference event line */
#define IMFILTER_TEXT_JOINED 82791u     /* closes a join event line */
#define IMFILTER_TEXT_LEFT 82792u       /* closes a leave event line */

/* Entry point pointer type used in the entry table and in the routine slots. */
typedef void(VW_CALL* VwEntry)(void);

/* Saved reading state; the host stores these 24 bytes as they are (little-endian). */
typedef struct SaveBlock {
  uint32_t position;      /* stream position of the next record */
  uint8_t reserved1[12];  /* carried through, never touched */
  uint16_t keyCursor;     /* next key byte used for descrambling */
  uint8_t reserved2[2];   /* carried through, never touched */
  uint32_t headerWritten; /* 0 until the document header has been written */
} SaveBlock;

typedef struct LocalStream LocalStream; /* the filter's buffered reader, opaque to hosts */

/* Per-document instance. The filter reads and writes only the named fields; the leading
 * area, the second area and the closing word are the host's. Pointers have the platform's
 * width and natural alignment. */
typedef struct FilterProc {
  uint8_t leadingArea[IMFILTER_LEADING_AREA_SIZE];
  SaveBlock saveBlock;
  LocalStream* openStream;
  LocalStream* readStream;
  uint8_t secondArea[IMFILTER_SECOND_AREA_SIZE];
  char localUserId[IMFILTER_TEXT_FIELD_SIZE];
  char peerName[IMFILTER_TEXT_FIELD_SIZE];
  char archiveDay[3];
  char archiveMonth[3];
  char archiveYear[5];
  uint16_t keyLength;
  uint16_t tagBuffer[IMFILTER_TAG_BUFFER_ENTRIES];
  VwEntry routineSlots[IMFILTER_ROUTINE_SLOTS];
  uint32_t userValue1;
  uint32_t userValue2;
  uint32_t closingWord;
  void* ownAddress;
} FilterProc;

/* The host's file object. It begins with six pointer-sized operation slots; the filter
 * calls read, seek, tell and info, each with the file itself first, and each returns 0 on
 * success. A host embeds this record at the start of its own file object. */
typedef struct HostFile HostFile;
typedef int32_t(VW_CALL* HostFileRead)(HostFile* file, uint8_t* buffer, uint32_t size,
                                       uint32_t* count);
typedef int32_t(VW_CALL* HostFileSeek)(HostFile* file, uint16_t whence, int32_t position);
typedef int32_t(VW_CALL* HostFileTell)(HostFile* file, uint32_t* position);
typedef int32_t(VW_CALL* HostFileInfo)(HostFile* file, uint32_t item, void* buffer);
struct HostFile {
  void* unused0;
  HostFileRead read;
  void* unused2;
  HostFileSeek seek;
  HostFileTell tell;
  HostFileInfo info;
};

#define IMFILTER_SEEK_FROM_START 0
#define IMFILTER_SEEK_FROM_END 2
#define IMFILTER_INFO_PATH_NAME 6u     /* the only info item asked for */
#define IMFILTER_PATH_BUFFER_SIZE 1024 /* path text of at most 1023 characters and a NUL */

/* Record handed to routine 4 (tab stop); valid only during that call. */
typedef struct TabStop {
  int32_t words[4]; /* 1, 0, 0, position in twips */
} TabStop;

/* Record handed to routine 49 (begin style); valid only during that call. */
typedef struct StyleDefinition {
  int32_t words[7]; /* size 28, style number, then fixed values */
} StyleDefinition;

#define IMFILTER_STYLE_DEFINITION_CODE 0xA008001Cu

/* The four styles VwStreamSection defines (routines 49 and 50) and routine 99 selects. */
#define IMFILTER_STYLE_MESSAGE_TEXT 1u /* message text, after a name line */
#define IMFILTER_STYLE_LOCAL_NAME 2u   /* opens a message of the local user */
#define IMFILTER_STYLE_PARTNER_NAME 3u /* opens a message of the partner or a member */
#define IMFILTER_STYLE_HEADER 4u       /* the document header, with two tab stops */
#define IMFILTER_STYLE_COUNT 4u

/* Routine numbers for VwSetSoRtn: the routines the filter calls. Numbers 1 to 118 and 121
 * have a slot; installing routine 121 also installs it as routine 4. */
#define IMFILTER_ROUTINE_CHARACTER 1
#define IMFILTER_ROUTINE_COLUMN_SEPARATOR 2
#define IMFILTER_ROUTINE_TAB_STOP 4
#define IMFILTER_ROUTINE_BREAK 5
#define IMFILTER_ROUTINE_BEGIN_STYLE_SHEET 18
#define IMFILTER_ROUTINE_BEGIN_STYLE 49
#define IMFILTER_ROUTINE_END_STYLE 50
#define IMFILTER_ROUTINE_TEXT_COLOUR 88
#define IMFILTER_ROUTINE_END_STYLE_SHEET 90
#define IMFILTER_ROUTINE_HOST_TEXT 97
#define IMFILTER_ROUTINE_PROPERTY 99
#define IMFILTER_ROUTINE_TAB_STOP_ALSO 121

/* Routine 99: the first of its four values says what the call sets. */
#define IMFILTER_PROPERTY_ATTRIBUTE 8u        /* (8, attribute, 1 on or 0 off, 0) */
#define IMFILTER_PROPERTY_TAB_STOPS_BEGIN 21u /* (21, 0, 0, 0) before a style's tab stops */
#define IMFILTER_PROPERTY_TAB_STOPS_END 23u   /* (23, 0, 0, 0) after them */
#define IMFILTER_PROPERTY_STYLE 28u           /* (28, 0, style, 0) selects a style */

/* Character attributes switched by IMFILTER_PROPERTY_ATTRIBUTE. */
#define IMFILTER_ATTRIBUTE_BOLD 2u
#define IMFILTER_ATTRIBUTE_ITALIC 3u
#define IMFILTER_ATTRIBUTE_UNDERLINE 4u

/* Output routines. Each takes its own leading arguments, then userValue1 and userValue2,
 * and returns a 16-bit result; only routine 5's result is read. Install them with
 * VwSetSoRtn cast to VwEntry. */
typedef int16_t(VW_CALL* VwCharacterRoutine)(uint16_t character, uint32_t user1,
                                             uint32_t user2); /* routine 1 */
typedef int16_t(VW_CALL* VwValueRoutine)(uint32_t value, uint32_t user1,
                                         uint32_t user2); /* routines 2, 90, 97 */
typedef int16_t(VW_CALL* VwPairRoutine)(uint32_t first, uint32_t second, uint32_t user1,
                                        uint32_t user2); /* routines 5, 50, 88 */
typedef int16_t(VW_CALL* VwTripleRoutine)(uint32_t a, uint32_t b, uint32_t c, uint32_t user1,
                                          uint32_t user2); /* routine 18 */
typedef int16_t(VW_CALL* VwTabStopRoutine)(const TabStop* stop, uint32_t user1,
                                           uint32_t user2); /* routine 4 (and 121) */
typedef int16_t(VW_CALL* VwBeginStyleRoutine)(uint32_t code, uint32_t style,
                                              const StyleDefinition* definition, uint32_t user1,
                                              uint32_t user2); /* 49 */
typedef int16_t(VW_CALL* VwPropertyRoutine)(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                            uint32_t user1, uint32_t user2); /* 99 */

/* Routine 5 kinds. */
#define IMFILTER_BREAK_PARAGRAPH 1u
#define IMFILTER_BREAK_END_OF_ARCHIVE 2u

/* Positions of the entry table that VwGetRtns fills. Positions 14 and 17 (and 18 from
 * interface version 19) hold the shared no-op; 15 and 16, and 19 to 32 where the version has
 * them, are null. A host provides 18 positions below version 19, 19 up to version 21, 22 up
 * to version 28 and IMFILTER_ENTRY_TABLE_MAX from version 29. */
enum VwEntryPosition {
  VW_ENTRY_STREAM_OPEN = 0,
  VW_ENTRY_STREAM_SECTION = 1,
  VW_ENTRY_STREAM_READ = 2,
  VW_ENTRY_STREAM_TELL = 3,
  VW_ENTRY_STREAM_SEEK = 4,
  VW_ENTRY_GET_INFO = 5,
  VW_ENTRY_GET_DATA = 6,
  VW_ENTRY_SET_DATA = 7,
  VW_ENTRY_LOCAL_UP = 8,
  VW_ENTRY_LOCAL_DOWN = 9,
  VW_ENTRY_ALLOC_PROC = 10,
  VW_ENTRY_FREE_PROC = 11,
  VW_ENTRY_SET_USER = 12,
  VW_ENTRY_SET_SO_RTN = 13,
  VW_ENTRY_NO_OP = 14
};
#define IMFILTER_ENTRY_TABLE_MAX 33

/* Interface versions from which VwGetRtns writes more positions. */
#define IMFILTER_VERSION_POSITION_18 19u        /* 19 positions */
#define IMFILTER_VERSION_POSITIONS_19_TO_21 22u /* 22 positions */
#define IMFILTER_VERSION_ALL_POSITIONS 29u      /* IMFILTER_ENTRY_TABLE_MAX positions */

/* VwGetInfo items. Items 1 to 13 are answered (VwGetInfo returns 1); any other returns 0
 * and writes nothing. Items 2 to 6, 10 and 11 are 16-bit, 13 is 32-bit, each a fixed value. */
#define IMFILTER_INFO_SAVE_BLOCK_SIZE 1 /* 16-bit */
#define IMFILTER_INFO_FORMAT_ID 7       /* 16-bit */
#define IMFILTER_INFO_BUILD_DATE 8      /* 12 bytes: "Mmm dd yyyy" and a NUL */
#define IMFILTER_INFO_BUILD_TIME 9      /* 9 bytes: "hh:mm:ss" and a NUL */
#define IMFILTER_INFO_ITEM12 12         /* 32-bit: IMFILTER_INFO_ITEM12_VALUE */
#define IMFILTER_INFO_FIRST_ITEM 1
#define IMFILTER_INFO_LAST_ITEM 13

/* Byte offset of routineSlots in the FilterProc of a 32-bit build, the value of item 2. */
#define IMFILTER_ROUTINE_SLOTS_OFFSET_32 4396u
#define IMFILTER_INFO_ITEM2_VALUE IMFILTER_ROUTINE_SLOTS_OFFSET_32
#define IMFILTER_INFO_ITEM3_VALUE 186u
#define IMFILTER_INFO_ITEM4_VALUE 400u
#define IMFILTER_INFO_ITEM5_VALUE 440u
#define IMFILTER_INFO_ITEM6_VALUE 1u

VW_EXPORT VwEntry* VW_CALL VwGetRtns(VwEntry* table, uint16_t version);
VW_EXPORT int32_t VW_CALL VwGetInfo(void* destination, uint16_t item);

VW_EXPORT FilterProc* VW_CALL VwAllocProc(void);
VW_EXPORT void VW_CALL VwFreeProc(FilterProc* proc);
VW_EXPORT void VW_CALL VwGetData(void* destination, FilterProc* proc);
VW_EXPORT void VW_CALL VwSetData(const void* source, FilterProc* proc);
VW_EXPORT void VW_CALL VwSetUser(uint32_t value1, uint32_t value2, FilterProc* proc);
VW_EXPORT void VW_CALL VwSetSoRtn(int16_t number, VwEntry routine, FilterProc* proc);

VW_EXPORT void VW_CALL VwLocalUp(HostFile* file, LocalStream** out, FilterProc* proc);
VW_EXPORT void VW_CALL VwLocalDown(LocalStream* stream, HostFile** out);
VW_EXPORT int16_t VW_CALL VwStreamTell(LocalStream* stream, FilterProc* proc);
VW_EXPORT int16_t VW_CALL VwStreamSeek(LocalStream* stream, FilterProc* proc);

/* VwStreamOpen's result when the path name gives no local user id (the key then is a
 * stand-in); 0 otherwise. */
#define IMFILTER_OPEN_NO_USER_ID (-2)

VW_EXPORT int16_t VW_CALL VwStreamOpen(LocalStream* stream, uint32_t a, uint32_t b, uint32_t c,
                                       FilterProc* proc);
VW_EXPORT int16_t VW_CALL VwStreamSection(LocalStream* stream, FilterProc* proc);
VW_EXPORT int16_t VW_CALL VwStreamRead(LocalStream* stream, FilterProc* proc);

/* The shared no-op: one function exported under five names. It ignores its arguments. */
VW_EXPORT void VW_CALL VwDoSpecial(void);
VW_EXPORT void VW_CALL VwStreamClose(void);
VW_EXPORT void VW_CALL VwStreamReadRecord(void);
VW_EXPORT void VW_CALL VwGetSectionDataFunc(void);
VW_EXPORT void VW_CALL VwSetSectionDataFunc(void);

#ifdef __cplusplus
}
#endif

#endif /* IMFILTER_FILTER_H */
