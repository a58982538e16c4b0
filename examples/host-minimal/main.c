// SPDX-License-Identifier: Apache-2.0
/*
 * host-minimal: the smallest useful host of the filter. It opens the archive named on the
 * command line, drives the filter through the calling sequence of imfilter/filter.h, and
 * prints what arrives through routine 1 (characters, as UTF-8) and routine 5 (breaks), with
 * short stand-ins for the host texts of routine 97 and a tab for routine 2.
 *
 * The archive's path name matters: the filter takes the local user id (the descrambling
 * key), the partner and the date from it, as in .../<partner>/<YYYYMMDD>-<user id>.dat.
 */
#include <imfilter/filter.h>
#include <stdio.h>
#include <string.h>

/* The host's file object: the HostFile the filter calls, followed by what the host needs. */
typedef struct ArchiveFile {
  HostFile host; /* first, so the filter's HostFile* is also an ArchiveFile* */
  FILE* stream;
  const char* path;
} ArchiveFile;

static int32_t VW_CALL ReadArchive(HostFile* file, uint8_t* buffer, uint32_t size,
                                   uint32_t* count) {
  ArchiveFile* self = (ArchiveFile*)file;
  *count = (uint32_t)fread(buffer, 1, size, self->stream);
  return ferror(self->stream) ? -1 : 0;
}

static int32_t VW_CALL SeekArchive(HostFile* file, uint16_t whence, int32_t position) {
  ArchiveFile* self = (ArchiveFile*)file;
  return fseek(self->stream, position, whence == IMFILTER_SEEK_FROM_END ? SEEK_END : SEEK_SET);
}

static int32_t VW_CALL TellArchive(HostFile* file, uint32_t* position) {
  ArchiveFile* self = (ArchiveFile*)file;
  long here = ftell(self->stream);
  if (here < 0) return -1;
  *position = (uint32_t)here;
  return 0;
}

static int32_t VW_CALL ArchiveInfo(HostFile* file, uint32_t item, void* buffer) {
  ArchiveFile* self = (ArchiveFile*)file;
  if (item != IMFILTER_INFO_PATH_NAME) return -1;
  strncpy((char*)buffer, self->path, IMFILTER_PATH_BUFFER_SIZE - 1);
  ((char*)buffer)[IMFILTER_PATH_BUFFER_SIZE - 1] = '\0';
  return 0;
}

/* What the routines share; its address travels in the two user values. */
typedef struct Output {
  FILE* out;
  int ended;
} Output;

static Output* OutputOf(uint32_t user1, uint32_t user2) {
  uintptr_t address = (uintptr_t)user1;
  if (sizeof(uintptr_t) > 4) address |= (uintptr_t)((uint64_t)user2 << 32);
  return (Output*)address;
}

static int16_t VW_CALL PrintCharacter(uint16_t c, uint32_t user1, uint32_t user2) {
  FILE* out = OutputOf(user1, user2)->out;
  if (c < 0x80) {
    fputc(c, out);
  } else if (c < 0x800) {
    fputc(0xC0 | c >> 6, out);
    fputc(0x80 | (c & 0x3F), out);
  } else {
    fputc(0xE0 | c >> 12, out);
    fputc(0x80 | (c >> 6 & 0x3F), out);
    fputc(0x80 | (c & 0x3F), out);
  }
  return 0;
}

static int16_t VW_CALL PrintColumnBreak(uint32_t value, uint32_t user1, uint32_t user2) {
  (void)value;
  fputc('\t', OutputOf(user1, user2)->out);
  return 0;
}

static int16_t VW_CALL PrintBreak(uint32_t kind, uint32_t zero, uint32_t user1, uint32_t user2) {
  Output* output = OutputOf(user1, user2);
  (void)zero;
  if (kind == IMFILTER_BREAK_END_OF_ARCHIVE) {
    output->ended = 1;
    return 1; /* stop reading: the end is reported again on every further read */
  }
  fputc('\n', output->out);
  return 0; /* go on with the next paragraph in the same read */
}

static int16_t VW_CALL PrintHostText(uint32_t id, uint32_t user1, uint32_t user2) {
  const char* text = "?";
  switch (id) {
    case IMFILTER_TEXT_UNKNOWN:
      text = "(unknown)";
      break;
    case IMFILTER_TEXT_DATE:
      text = "Date";
      break;
    case IMFILTER_TEXT_LOCAL_USER:
      text = "User";
      break;
    case IMFILTER_TEXT_CONFERENCE:
      text = "Conference:";
      break;
    case IMFILTER_TEXT_JOINED:
      text = "joined";
      break;
    case IMFILTER_TEXT_LEFT:
      text = "left";
      break;
  }
  fputs(text, OutputOf(user1, user2)->out);
  return 0;
}

int main(int argc, char** argv) {
  ArchiveFile file;
  Output output = {stdout, 0};
  FilterProc* proc;
  LocalStream* stream = NULL;
  HostFile* returned = NULL;
  uint64_t address = (uint64_t)(uintptr_t)&output;

  if (argc != 2) {
    fprintf(stderr, "usage: %s <archive>\n", argv[0]);
    return 2;
  }
  memset(&file, 0, sizeof file);
  file.host.read = ReadArchive;
  file.host.seek = SeekArchive;
  file.host.tell = TellArchive;
  file.host.info = ArchiveInfo;
  file.path = argv[1];
  file.stream = fopen(argv[1], "rb");
  if (file.stream == NULL) {
    perror(argv[1]);
    return 1;
  }

  proc = VwAllocProc();
  if (proc == NULL) return 1;
  VwLocalUp(&file.host, &stream, proc); /* also resets every routine slot */
  if (stream == NULL) return 1;
  VwSetSoRtn(IMFILTER_ROUTINE_CHARACTER, (VwEntry)PrintCharacter, proc);
  VwSetSoRtn(IMFILTER_ROUTINE_COLUMN_SEPARATOR, (VwEntry)PrintColumnBreak, proc);
  VwSetSoRtn(IMFILTER_ROUTINE_BREAK, (VwEntry)PrintBreak, proc);
  VwSetSoRtn(IMFILTER_ROUTINE_HOST_TEXT, (VwEntry)PrintHostText, proc);
  VwSetUser((uint32_t)address, (uint32_t)(address >> 32), proc);

  VwStreamOpen(stream, 0, 0, 0, proc);
  VwStreamSection(stream, proc);
  while (!output.ended) VwStreamRead(stream, proc);

  VwLocalDown(stream, &returned);
  VwFreeProc(proc);
  fclose(file.stream);
  return 0;
}
