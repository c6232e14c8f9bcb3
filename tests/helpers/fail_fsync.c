/* Preloaded into a test program, makes fsync fail with EIO as $KX_FAIL_FSYNC says: "once" fails the first call on a
 * regular file, as Linux reports a lost write-back once; "folders" fails every call on a folder. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int fsync(int descriptor)
{
    static int failed_once;
    const char *mode = getenv("KX_FAIL_FSYNC");
    struct stat info;
    if (mode && fstat(descriptor, &info) == 0) {
        if ((strcmp(mode, "once") == 0 && S_ISREG(info.st_mode) && !failed_once++) ||
            (strcmp(mode, "folders") == 0 && S_ISDIR(info.st_mode))) {
            errno = EIO;
            return -1;
        }
    }
    int (*real_fsync)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real_fsync(descriptor);
}
