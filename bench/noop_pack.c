/* The cheapest compressor that keeps the contract, for the batch benchmark: its one
 * argument is the path of a program (a DOS path C:\DIR\NAME.EXE through the drive
 * folders in ZARNITH_DRIVE_<letter>, or a host path); the program is renamed beside
 * itself to NAME.old and an unchanged copy is written into the current folder under its
 * name. Names are taken as they are spelled, so the benchmark's tree uses capitals. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int copy_into(const char* from, const char* to) {
    int in = open(from, O_RDONLY);
    if (in < 0) return -1;
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0) {
        close(in);
        return -1;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = read(in, buffer, sizeof buffer)) > 0)
        if (write(out, buffer, (size_t)n) != n) n = -1;
    close(in);
    return close(out) == 0 && n == 0 ? 0 : -1;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    char path[4096];
    const char* arg = argv[1];
    if (arg[0] != '/' && arg[1] == ':') {
        char variable[] = "ZARNITH_DRIVE_X";
        variable[14] = arg[0];
        const char* root = getenv(variable);
        if (root == NULL) return 3;
        snprintf(path, sizeof path, "%s/%s", root, arg + 3);
        for (char* p = path; *p; ++p)
            if (*p == '\\') *p = '/';
    } else {
        snprintf(path, sizeof path, "%s", arg);
    }
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    char backup[4096];
    snprintf(backup, sizeof backup, "%s", path);
    char* dot = strrchr(backup, '.');
    if (dot == NULL || dot < backup + (name - path)) return 4;
    strcpy(dot, ".old");
    if (link(path, backup) != 0 || unlink(path) != 0) return 5;
    return copy_into(backup, name) == 0 ? 0 : 6;
}
