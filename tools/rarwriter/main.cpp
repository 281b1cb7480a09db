// rarwriter: writes a RAR 4 or RAR 5 archive (optionally a volume set, optionally compressed) of a folder.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/rarwriter/RarWriter.h"

namespace {

void Usage()
{
    fprintf(stderr,
            "usage: rarwriter [--format 4|5] [--volume-size N[k|m|g]] [--old-naming | --dot-numbers] [--digits N]\n"
            "                 [--method 0-5] [--dictionary N[k|m|g]] [--solid]\n"
            "                 [--comment TEXT [--comment-style old|new]] [--password-file FILE [--encrypt-headers]]\n"
            "                 --out DIR/name.rar INPUTDIR\n"
            "Stores every file, folder and link under INPUTDIR, with paths relative to it.\n"
            "With --volume-size the set is name.part1.rar, name.part2.rar ... (or name.rar, name.r00 ...\n"
            "with --old-naming, name.000.rar, name.001.rar ... with --dot-numbers). --method 1..5 compresses\n"
            "(RAR 5 only) with a window of --dictionary bytes (a power of two from 128k, default 4m); --solid\n"
            "lets each file's matches reach into the ones before. --comment-style old puts a RAR 4 comment\n"
            "inside the main header, as RAR 1.5 to 2.x did. With --password-file (RAR 5) every file is\n"
            "encrypted with the password on the file's first line, and with --encrypt-headers the file\n"
            "list too. Prints the name of each file written.\n");
}

} // namespace

int main(int argc, char** argv)
{
    rarwriter::Options opts;
    std::string out, input;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--format") {
            opts.format = atoi(value());
        } else if (a == "--volume-size") {
            if (!rarwriter::ParseSize(value(), opts.volumeSize)) {
                Usage();
                return 2;
            }
        } else if (a == "--old-naming") {
            opts.oldNaming = true;
        } else if (a == "--dot-numbers") {
            opts.dotNumbers = true;
        } else if (a == "--comment-style") {
            std::string style = value();
            if (style != "old" && style != "new") {
                Usage();
                return 2;
            }
            opts.oldComment = style == "old";
        } else if (a == "--digits") {
            opts.digits = atoi(value());
        } else if (a == "--method") {
            opts.method = atoi(value());
            if (opts.method < 0 || opts.method > 5) {
                Usage();
                return 2;
            }
        } else if (a == "--dictionary") {
            if (!rarwriter::ParseSize(value(), opts.dictionary)) {
                Usage();
                return 2;
            }
        } else if (a == "--solid") {
            opts.solid = true;
        } else if (a == "--comment") {
            opts.comment = value();
        } else if (a == "--password-file") {
            // From a file, not the command line, where every user of the machine could read it.
            FILE* f = fopen(value(), "rb");
            if (!f) {
                fprintf(stderr, "rarwriter: cannot read the password file\n");
                return 1;
            }
            char line[512] = {};
            if (!fgets(line, sizeof line, f))
                line[0] = '\0';
            fclose(f);
            line[strcspn(line, "\r\n")] = '\0';
            opts.password = line;
            memset(line, 0, sizeof line);
            if (opts.password.empty()) {
                fprintf(stderr, "rarwriter: the password file is empty\n");
                return 1;
            }
        } else if (a == "--encrypt-headers") {
            opts.encryptHeaders = true;
        } else if (a == "--out") {
            out = value();
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (!a.empty() && a[0] != '-' && input.empty()) {
            input = a;
        } else {
            Usage();
            return 2;
        }
    }
    if (out.empty() || input.empty()) {
        Usage();
        return 2;
    }
    try {
        std::vector<rarwriter::Item> items = rarwriter::ItemsFromFolder(input);
        for (rarwriter::Item& it : items)
            it.encrypted = !opts.password.empty() && it.type == rarwriter::Type::File;
        rarwriter::Written w = rarwriter::Write(out, items, opts);
        for (const std::string& v : w.volumes)
            printf("%s\n", v.c_str());
    } catch (const rarwriter::Error& e) {
        fprintf(stderr, "rarwriter: %s\n", e.what());
        return 1;
    }
    return 0;
}
