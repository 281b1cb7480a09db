// mkrelease: checks a release folder the way the installer reads it, or packs one.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/ExeDir.h"
#include "tools/mkrelease/Checks.h"
#include "tools/mkrelease/Pack.h"
#include "tools/rarwriter/RarWriter.h"

namespace {

void Usage(FILE* out)
{
    fprintf(out, "usage: mkrelease check [--json] DIR\n"
                 "       mkrelease pack CONTENT OUTDIR --name NAME [--volume-size 50M] [--nfo FILE]\n"
                 "                 [--music FILE] [--info TEXT] [--scroller TEXT] [--reg FILE|NONE]\n"
                 "                 [--archive-name BASE] [--dir NAME] [--force]\n"
                 "check: reads DIR as the installer will and prints one line per check; exit status 1\n"
                 "       when any check is an error.\n"
                 "pack:  packs CONTENT into a RAR 5 volume set in OUTDIR, writes install.ini, copies the\n"
                 "       installer, its libraries, the NFO and the music beside it, then checks OUTDIR.\n");
}

int Check(const std::string& dir, bool json)
{
    mkrelease::Report report;
    mkrelease::CheckRelease(dir, report);
    if (json)
        report.PrintJson(stdout);
    else
        report.PrintText(stdout);
    return report.ExitStatus();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    const std::string verb = argv[1];
    if (verb == "-h" || verb == "--help") {
        Usage(stdout);
        return 0;
    }
    if (verb == "check") {
        bool json = false;
        std::string dir;
        for (int i = 2; i < argc; ++i) {
            if (!strcmp(argv[i], "--json"))
                json = true;
            else if (dir.empty() && argv[i][0] != '-')
                dir = argv[i];
            else {
                Usage(stderr);
                return 2;
            }
        }
        if (dir.empty()) {
            Usage(stderr);
            return 2;
        }
        return Check(dir, json);
    }
    if (verb != "pack") {
        Usage(stderr);
        return 2;
    }
    mkrelease::PackOptions o;
    o.kitDir = platform::ExeDir();
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "mkrelease: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--name")
            o.name = value();
        else if (a == "--volume-size") {
            if (!rarwriter::ParseSize(value(), o.volumeSize) || o.volumeSize == 0) {
                fprintf(stderr, "mkrelease: --volume-size takes a size such as 50M, 700k or 1500000\n");
                return 2;
            }
        } else if (a == "--nfo")
            o.nfo = value();
        else if (a == "--music")
            o.music = value();
        else if (a == "--info")
            o.info = value();
        else if (a == "--scroller")
            o.scroller = value();
        else if (a == "--reg")
            o.reg = value();
        else if (a == "--archive-name")
            o.archiveName = value();
        else if (a == "--dir")
            o.dirName = value();
        else if (a == "--force")
            o.force = true;
        else if (a[0] != '-' && o.content.empty())
            o.content = a;
        else if (a[0] != '-' && o.outDir.empty())
            o.outDir = a;
        else {
            Usage(stderr);
            return 2;
        }
    }
    if (o.content.empty() || o.outDir.empty() || o.name.empty()) {
        fprintf(stderr, "mkrelease: pack needs CONTENT, OUTDIR and --name\n");
        Usage(stderr);
        return 2;
    }
    try {
        mkrelease::Pack(o);
    } catch (const mkrelease::PackError& e) {
        fprintf(stderr, "mkrelease: %s\n", e.what());
        return 1;
    }
    return Check(o.outDir, false);
}
