// The structure of real RIB streams, read from files and drawn: objects and their instances,
// archives found beside the reading file or on the search path, procedurals (refused unless
// allowed, then drawn), and named coordinate systems. Each picture must equal, pixel for pixel,
// the picture of the same scene written out inline; each fault is reported where it is and
// costs only itself.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../parse/recording_diagnostics.h"
#include "render/renderer.h"
#include "scene/scene_loader.h"

namespace rgl {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each case, removed afterwards.
class Folder {
  public:
    // mkdtemp replaces the trailing XXXXXX of the buffer in place and creates the folder, so the
    // pattern must be a writable string, which data() on a non-const std::string gives.
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "rgl-structure-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        // The error_code overload of remove_all reports a failure instead of throwing, so a folder
        // that cannot be removed never throws out of a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Writes a file (folders made as needed); an executable one for a program.
    void write(const std::string& name, const std::string& text, bool executable = false) const {
        const fs::path p = path_ / name;
        // Making the parent folders first lets names such as "parts/part.rib" or "lib/part.rib" be
        // written in one call.
        fs::create_directories(p.parent_path());
        // Binary mode keeps bytes such as gzip data unchanged; the temporary stream is flushed and
        // closed at the end of this statement, before anything reads the file.
        std::ofstream(p, std::ios::binary) << text;
        // Mode 0755 lets the loader start a script such as ball.sh as a program through its #!
        // line.
        if (executable) ::chmod(p.c_str(), 0755);
    }

  private:
    fs::path path_;
};

// The outcome of reading one file: the picture of its first frame and every diagnostic recorded
// while reading, with the error and warning counts.
struct Drawn {
    Image image;
    std::vector<Message> messages;
    std::size_t errors = 0, warnings = 0;

    // Used as the failure text of assertions, one message per indented line.
    std::string dump() const {
        std::ostringstream os;
        for (const Message& m : messages) os << "  " << m << '\n';
        return os.str();
    }
    // Returns the first message whose text contains the fragment, or nullptr; the pointer is into
    // messages and is valid only while this Drawn lives.
    const Message* find(const std::string& fragment) const {
        for (const Message& m : messages)
            if (m.text.find(fragment) != std::string::npos) return &m;
        return nullptr;
    }
};

// Procedurals are refused unless allowProcedurals is set; timeoutMs bounds how long a RunProgram
// answer is waited for.
struct ReadOptions {
    bool allowProcedurals = false;
    int timeoutMs = 5000;
};

// The file's path is passed as the stream's name, and that is what messages report as their file
// (the warning check expects "main.rib"). Only the first frame from finish() is rendered; with no
// frame the image stays default-constructed.
Drawn draw(const fs::path& file, const ReadOptions& o = {}) {
    RecordingDiagnostics diag;
    SceneLoader loader(diag);
    loader.allowProcedurals(o.allowProcedurals);
    loader.setProceduralTimeout(o.timeoutMs);
    loader.setProceduralHost(RGL_PROCEDURAL_HOST);
    std::ifstream in(file, std::ios::binary);
    loader.read(in, file.string());
    std::vector<Scene> frames = loader.finish();
    Drawn out;
    out.messages = diag.messages;
    out.errors = diag.errorCount();
    out.warnings = diag.warningCount();
    if (!frames.empty()) out.image = render(frames.front(), {.threads = 2});
    return out;
}

// The inline scene goes through a real file and the same draw() path as the case under test, so
// reader and reference differ only in the RIB itself; the folder is removed on return, after
// drawing.
Drawn drawText(const std::string& rib) {
    Folder folder;
    folder.write("inline.rib", rib);
    return draw(folder.path() / "inline.rib");
}

// True when every byte is zero, and also for an empty image; it guards the reference so that two
// empty or black pictures cannot pass as equal.
bool blank(const Image& image) {
    for (std::uint8_t v : image.rgba)
        if (v != 0) return false;
    return true;
}

// A small frame looking down +z at the origin from 10 units, lit from the upper left.
const std::string kCamera =
    "Format 64 48 1\nPixelSamples 1 1\nPixelFilter \"box\" 1 1\nQuantize \"rgba\" 255 0 255 0\n"
    "Projection \"perspective\" \"fov\" 40\nTranslate 0 0 10\n";

std::string frame(const std::string& world) {
    return kCamera +
           "WorldBegin\nLightSource \"distantlight\" 1 \"from\" [0 0 0] \"to\" [1 -1 1]\n"
           "Surface \"plastic\"\n" +
           world + "WorldEnd\n";
}

// A ball with a hole through it along z: a solid, so that instancing must keep its tree.
const std::string kDrilled =
    "SolidBegin \"difference\"\n"
    "SolidBegin \"primitive\" Sphere 1 -1 1 360 SolidEnd\n"
    "SolidBegin \"primitive\" Translate 0 0 -2 Cylinder 0.4 0 4 360 Disk 0 0.4 -360 "
    "Disk 4 0.4 360 SolidEnd\n"
    "SolidEnd\n";

// The same geometry at three places, each with its own colour and turn.
std::string threePlaces(const std::string& body) {
    // Each copy sits in its own AttributeBegin/AttributeEnd, so the colour and transforms of one
    // place do not reach the next; body is pasted verbatim, so an ObjectInstance and the geometry
    // it stands for are placed alike.
    return "AttributeBegin Translate -2.5 0 0 Color 1 0 0 " + body + " AttributeEnd\n" +
           "AttributeBegin Rotate 50 1 0 0 Color 0 1 0 " + body + " AttributeEnd\n" +
           "AttributeBegin Translate 2.5 0 0 Rotate 90 0 1 0 Scale 0.8 0.8 0.8 Color 0 0 1 " +
           body + " AttributeEnd\n";
}

// Compresses through zlib into a scratch file and returns the raw compressed bytes. gzclose must
// come before reading back, so that all the data has been written out; the scratch folder lives
// until the return.
std::string gzipped(const std::string& text) {
    Folder scratch;
    const std::string path = (scratch.path() / "x.gz").string();
    gzFile out = gzopen(path.c_str(), "wb");
    gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
    gzclose(out);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One file of a case: the name is relative to the case's folder, and executable makes it runnable.
struct File {
    std::string name, text;
    bool executable = false;
};

struct PictureCase {
    const char* what;
    std::vector<File> files;  // the first is the one read
    std::string sameAs;       // the scene inline
    ReadOptions options{};
    // Tested through *c.warning, so the empty string means that no warning at all may appear.
    const char* warning = "";  // a warning expected (empty: none)
};

// Two triangles of a square, and a subdivision square, facing the camera.
const std::string kQuadMesh =
    "PointsPolygons [3 3] [0 1 2 0 2 3] \"P\" [-1 -1 0 1 -1 0 1 1 0 -1 1 0]\n"
    "Translate 0 0 -1\n"
    "SubdivisionMesh \"catmull-clark\" [4] [0 1 2 3] [\"interpolateboundary\"] [0 0] [] [] "
    "\"P\" [-0.5 -0.5 0 0.5 -0.5 0 0.5 0.5 0 -0.5 0.5 0]\n";

// A transform moving between two positions over the shutter; both the case and its reference set
// Shutter 0 1, so motion blur is the same in each picture.
const std::string kMovingBall =
    "AttributeBegin\nMotionBegin [0 1]\nTranslate 0 2 0\nTranslate 1 2 0\nMotionEnd\n"
    "Sphere 0.5 -0.5 0.5 360\nAttributeEnd\n";

TEST(StructurePictures, EqualTheSceneWrittenInline) {
    // For each request line it reads two words, prints a yellow sphere of the second word's radius
    // and ends the answer with the octal escape \377, the 0xFF byte that closes a RunProgram
    // answer. The references wrap that output in AttributeBegin/AttributeEnd, since the colour
    // must not reach the geometry after the request.
    const std::string ballProgram =
        "#!/bin/sh\n# a ball of the radius the data block gives, for each request\n"
        "while read detail radius; do\n"
        "  printf 'Color 1 1 0\\nSphere %s -%s %s 360\\n\\377' $radius $radius $radius\n"
        "done\n";
    const std::string partInline =
        "Color 1 0.5 0\nSphere 1 -1 1 360\n"
        "Translate 2 0 0\nSphere 0.5 -0.5 0.5 360\n";
    // Each case pairs the files as read with the same scene written inline; a case with a warning
    // names the text that must appear in it.
    const PictureCase cases[] = {
        {"instances of a ball at three places, each its own colour",
         {{"main.rib", frame("ObjectBegin 7\nSphere 1 -1 1 360\nObjectEnd\n" +
                             threePlaces("ObjectInstance 7"))}},
         frame(threePlaces("Sphere 1 -1 1 360"))},
        {"instances of an object holding a solid and its own transforms",
         {{"main.rib", frame("ObjectBegin 1\nRotate 30 0 1 0\n" + kDrilled + "ObjectEnd\n" +
                             threePlaces("ObjectInstance 1"))}},
         frame(threePlaces("Rotate 30 0 1 0\n" + kDrilled))},
        {"instances of a mesh, drawn like the mesh at each place",
         {{"main.rib", frame("ObjectBegin 4\n" + kQuadMesh + "ObjectEnd\n" +
                             threePlaces("ObjectInstance 4"))}},
         frame(threePlaces(kQuadMesh))},
        {"instances beside a ball that moves over the shutter",
         {{"main.rib", "Shutter 0 1\n" + frame("ObjectBegin 5\nSphere 1 -1 1 360\nObjectEnd\n" +
                                                 kMovingBall + threePlaces("ObjectInstance 5"))}},
         "Shutter 0 1\n" + frame(kMovingBall + threePlaces("Sphere 1 -1 1 360"))},
        {"an object defined before the world, instanced in it",
         {{"main.rib", "ObjectBegin 2\nSphere 1 -1 1 360\nObjectEnd\n" +
                           frame(threePlaces("ObjectInstance 2"))}},
         frame(threePlaces("Sphere 1 -1 1 360"))},
        {"an instance inside another object's definition",
         {{"main.rib", frame("ObjectBegin 1\nSphere 0.5 -0.5 0.5 360\nObjectEnd\n"
                             "ObjectBegin 2\nTranslate 1 0 0\nObjectInstance 1\nObjectEnd\n" +
                             threePlaces("ObjectInstance 2"))}},
         frame(threePlaces("Translate 1 0 0 Sphere 0.5 -0.5 0.5 360"))},
        {"a reused handle draws the later definition",
         {{"main.rib", frame("ObjectBegin 3\nSphere 1 -1 1 360\nObjectEnd\n"
                             "ObjectBegin 3\nCylinder 1 -1 1 360\nObjectEnd\n"
                             "ObjectInstance 3\n")}},
         frame("Cylinder 1 -1 1 360\n")},
        {"an archive in a subfolder, which reads one beside itself",
         {{"main.rib", frame("AttributeBegin\nReadArchive \"parts/part.rib\"\nAttributeEnd\n"
                             "Sphere 0.3 -0.3 0.3 360\n")},
          {"parts/part.rib", "Color 1 0.5 0\nSphere 1 -1 1 360\nReadArchive \"more.rib\"\n"},
          {"parts/more.rib", "Translate 2 0 0\nSphere 0.5 -0.5 0.5 360\n"}},
         frame("AttributeBegin\n" + partInline + "AttributeEnd\nSphere 0.3 -0.3 0.3 360\n")},
        {"an archive found on the search path, kept with & and @",
         {{"main.rib",
           "Option \"searchpath\" \"archive\" \"nowhere:@\"\n"
           "Option \"searchpath\" \"archive\" \"&:lib\"\n" +
               frame("ReadArchive \"part.rib\"\n")},
          {"lib/part.rib", partInline}},
         frame(partInline)},
        {"an archive found on the resource path",
         {{"main.rib",
           "Option \"searchpath\" \"resource\" \"res\"\n" + frame("ReadArchive \"part.rib\"\n")},
          {"res/part.rib", partInline}},
         frame(partInline)},
        {"the file beside the reader comes before the search path",
         {{"main.rib",
           "Option \"searchpath\" \"archive\" \"lib\"\n" + frame("ReadArchive \"part.rib\"\n")},
          {"part.rib", partInline},
          {"lib/part.rib", "Sphere 3 -3 3 360\n"}},
         frame(partInline)},
        {"a delayed archive keeps its attributes to itself",
         {{"main.rib", frame("Procedural \"DelayedReadArchive\" [\"parts/part.rib\"] "
                             "[-1 3 -1 1 -1 1]\nSphere 0.3 -0.3 0.3 360\n")},
          {"parts/part.rib", partInline}},
         frame("AttributeBegin\n" + partInline + "AttributeEnd\nSphere 0.3 -0.3 0.3 360\n")},
        {"a gzip archive is read like any input",
         {{"main.rib", frame("ReadArchive \"part.rib.gz\"\n")},
          {"part.rib.gz", gzipped("Sphere 1 -1 1 360\n")}},
         frame("Sphere 1 -1 1 360\n")},
        {"RunProgram refused: a warning, the rest drawn",
         {{"main.rib", frame("Procedural \"RunProgram\" [\"./ball.sh\" \"1\"] [-1 1 -1 1 -1 1]\n"
                             "Translate 2 0 0 Sphere 0.5 -0.5 0.5 360\n")},
          {"ball.sh", ballProgram, true}},
         frame("Translate 2 0 0 Sphere 0.5 -0.5 0.5 360\n"),
         {},
         "--allow-procedurals"},
        {"RunProgram allowed: the program's balls drawn where each request stands",
         {{"main.rib", frame("Procedural \"RunProgram\" [\"" + std::string("./ball.sh") +
                             "\" \"1\"] [-1 1 -1 1 -1 1]\n"
                             "Translate 2 0 0\n"
                             "Procedural \"RunProgram\" [\"./ball.sh\" \"0.5\"] [-1 1 -1 1 -1 1]\n"
                             "Sphere 0.2 -0.2 0.2 360\n")},
          {"ball.sh", ballProgram, true}},
         frame("AttributeBegin Color 1 1 0 Sphere 1 -1 1 360 AttributeEnd\nTranslate 2 0 0\n"
               "AttributeBegin Color 1 1 0 Sphere 0.5 -0.5 0.5 360 AttributeEnd\n"
               "Sphere 0.2 -0.2 0.2 360\n"),
         {.allowProcedurals = true}},
        {"DynamicLoad refused: a warning, the rest drawn",
         {{"main.rib", frame("Procedural \"DynamicLoad\" [\"" RGL_TEST_BALL_PROCEDURAL
                             "\" \"1 0 1 1\"] [-1 1 -1 1 -1 1]\nSphere 0.3 -0.3 0.3 360\n")}},
         frame("Sphere 0.3 -0.3 0.3 360\n"),
         {},
         "--allow-procedurals"},
        {"DynamicLoad allowed: the library's ball drawn, found on the procedural path",
         {{"main.rib", "Option \"searchpath\" \"procedural\" \"" +
                           fs::path(RGL_TEST_BALL_PROCEDURAL).parent_path().string() + "\"\n" +
                           frame("Translate -1 0 0\n"
                                 "Procedural \"DynamicLoad\" [\"ball_procedural\" \"1 0 1 1\"] "
                                 "[-1 1 -1 1 -1 1]\nTranslate 2 0 0\nSphere 0.5 -0.5 0.5 360\n")}},
         frame("Translate -1 0 0\nAttributeBegin Color 0 1 1 Sphere 1 -1 1 360 AttributeEnd\n"
               "Translate 2 0 0\nSphere 0.5 -0.5 0.5 360\n"),
         {.allowProcedurals = true}},
        {"CoordSysTransform to a space named earlier",
         {{"main.rib", frame("TransformBegin\nTranslate -2 0 0\nRotate 40 0 1 0\n"
                             "CoordinateSystem \"left\"\nTransformEnd\nTranslate 0 1 0\n"
                             "CoordSysTransform \"left\"\n" +
                             kDrilled)}},
         frame("Translate -2 0 0\nRotate 40 0 1 0\n" + kDrilled)},
        {"CoordSysTransform to the camera and the world",
         {{"main.rib", frame("Translate 3 3 3\nCoordSysTransform \"camera\"\nTranslate 1 0 10\n"
                             "Sphere 1 -1 1 360\nCoordSysTransform \"world\"\n"
                             "Sphere 0.5 -0.5 0.5 360\n")}},
         frame("AttributeBegin Translate 1 0 0 Sphere 1 -1 1 360 AttributeEnd\n"
               "Sphere 0.5 -0.5 0.5 360\n")},
        {"a light whose from and to are given in camera space",
         {{"main.rib",
           kCamera + "WorldBegin\nRotate 30 0 1 0\nTransformBegin\nCoordSysTransform \"camera\"\n"
                     "LightSource \"distantlight\" 1 \"from\" [0 0 0] \"to\" [1 -1 1]\n"
                     "TransformEnd\nSurface \"plastic\"\nSphere 1 -1 1 360\nWorldEnd\n"}},
         kCamera + "LightSource \"distantlight\" 1 \"from\" [0 0 0] \"to\" [1 -1 1]\n"
                   "WorldBegin\nRotate 30 0 1 0\nSurface \"plastic\"\nSphere 1 -1 1 360\n"
                   "WorldEnd\n"},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so a file written for one case can never satisfy a lookup in
        // another.
        Folder folder;
        for (const File& f : c.files) folder.write(f.name, f.text, f.executable);
        // Always the first file listed, so main.rib must come first in every case.
        const Drawn got = draw(folder.path() / c.files.front().name, c.options);
        EXPECT_EQ(got.errors, 0u) << got.dump();
        if (*c.warning) {
            const Message* w = got.find(c.warning);
            ASSERT_NE(w, nullptr) << got.dump();
            EXPECT_EQ(w->severity, Severity::Warning);
            // The warning must name main.rib, the file holding the refused request, not the
            // program or library it names.
            EXPECT_EQ(fs::path(w->file).filename(), "main.rib");
        } else {
            // Without an expected warning, any warning fails the case, so a refusal or a lookup
            // that quietly falls back is caught.
            EXPECT_EQ(got.warnings, 0u) << got.dump();
        }
        const Drawn expected = drawText(c.sameAs);
        // ASSERT returns from the whole test function, so a faulty reference stops the remaining
        // cases as well as this one.
        ASSERT_EQ(expected.errors + expected.warnings, 0u) << expected.dump();
        ASSERT_FALSE(blank(expected.image));
        // Width is compared first so that a size mismatch is reported as such before the byte
        // comparison.
        ASSERT_EQ(got.image.width, expected.image.width);
        // Comparing the whole rgba buffers means a single differing pixel value fails the case.
        EXPECT_TRUE(got.image.rgba == expected.image.rgba);
    }
}

// For the two looping archive cases the expected line is 1, the line of the ReadArchive inside the
// archive file itself.
struct FaultCase {
    const char* what;
    std::vector<File> files;
    const char* fragment;  // of the error
    int line;              // where it is reported, in main.rib
    ReadOptions options{};
};

// Each fault is one error at the request that met it, and the rest of the frame is drawn: the
// picture is that of the ball that follows the faulty request.
TEST(StructurePictures, FaultsAreReportedWhereTheyAreAndCostOnlyThemselves) {
    // The ball that follows each faulty request; its picture alone is what every fault case must
    // produce.
    const std::string after = "Sphere 0.5 -0.5 0.5 360\n";
    auto withFault = [&](const std::string& request) {
        return frame(request + "\n" + after);  // the request on line 10
    };
    // Only the program that never ends its answer waits out a time-out, a short one.
    const ReadOptions allowed{.allowProcedurals = true};
    // open.sh sleeps 10 seconds after its partial answer, so 300 ms ends the wait long before it
    // exits.
    const ReadOptions impatient{.allowProcedurals = true, .timeoutMs = 300};
    const FaultCase cases[] = {
        {"a missing archive",
         {{"main.rib", withFault("ReadArchive \"parts/nothing.rib\"")}},
         "cannot find the archive \"parts/nothing.rib\"",
         10},
        {"an archive that reads itself",
         {{"main.rib", withFault("ReadArchive \"loop.rib\"")},
          {"loop.rib", "ReadArchive \"loop.rib\"\n"}},
         "is already being read",
         1},
        {"archives that read each other",
         {{"main.rib", withFault("ReadArchive \"a.rib\"")},
          {"a.rib", "ReadArchive \"b.rib\"\n"},
          {"b.rib", "ReadArchive \"a.rib\"\n"}},
         "is already being read",
         1},
        {"a missing delayed archive",
         {{"main.rib",
           withFault("Procedural \"DelayedReadArchive\" [\"gone.rib\"] [0 1 0 1 0 1]")}},
         "cannot find the archive \"gone.rib\"",
         10},
        {"a procedural bound of five numbers",
         {{"main.rib", withFault("Procedural \"DelayedReadArchive\" [\"x.rib\"] [0 1 0 1 0]")}},
         "the bound needs 6 numbers",
         10},
        {"a program that dies at once",
         {{"main.rib", withFault("Procedural \"RunProgram\" [\"./dies.sh\" \"\"] [0 1 0 1 0 1]")},
          {"dies.sh", "#!/bin/sh\nexit 3\n", true}},
         "it ended without answering (exit status 3)",
         10,
         allowed},
        {"a program that answers without the closing 0xFF",
         {{"main.rib", withFault("Procedural \"RunProgram\" [\"./open.sh\" \"\"] [0 1 0 1 0 1]")},
          {"open.sh", "#!/bin/sh\nread line\nprintf 'Sphere 1 -1 1 360\\n'\nsleep 10\n", true}},
         "did not end its answer with the byte 0xFF",
         10,
         impatient},
        {"a program that stops half way through its answer",
         {{"main.rib", withFault("Procedural \"RunProgram\" [\"./half.sh\" \"\"] [0 1 0 1 0 1]")},
          {"half.sh", "#!/bin/sh\nread line\nprintf 'Sphere 1 -1 1 360\\n'\n", true}},
         "the partial answer is dropped",
         10,
         allowed},
        {"a program that cannot be found",
         {{"main.rib", withFault("Procedural \"RunProgram\" [\"./nothing\" \"\"] [0 1 0 1 0 1]")}},
         "cannot start it",
         10,
         allowed},
        {"a library that cannot be found",
         {{"main.rib",
           withFault("Procedural \"DynamicLoad\" [\"nothing.so\" \"\"] [0 1 0 1 0 1]")}},
         "cannot find the library \"nothing.so\"",
         10,
         allowed},
        {"a library that is not one",
         {{"main.rib", withFault("Procedural \"DynamicLoad\" [\"fake.so\" \"\"] [0 1 0 1 0 1]")},
          {"fake.so", "not a library\n"}},
         "it ended",
         10,
         allowed},
        {"an unknown procedural",
         {{"main.rib", withFault("Procedural \"Teapot\" [] [0 1 0 1 0 1]")}},
         "unknown procedural",
         10},
    };
    // Drawn once for all cases, since each fault must leave exactly this picture; a blank
    // reference would let a case drawing nothing pass.
    const Drawn rest = drawText(frame(after));
    ASSERT_FALSE(blank(rest.image));
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        for (const File& f : c.files) folder.write(f.name, f.text, f.executable);
        const Drawn got = draw(folder.path() / "main.rib", c.options);
        // Exactly one error: a fault that also causes errors further on, or none at all, fails.
        ASSERT_EQ(got.errors, 1u) << got.dump();
        const Message* e = got.find(c.fragment);
        ASSERT_NE(e, nullptr) << got.dump();
        EXPECT_EQ(e->severity, Severity::Error);
        // Streaming *e prints the whole message when the line is wrong.
        EXPECT_EQ(e->line, c.line) << *e;
        // Equality with the lone ball shows that nothing from the faulty request was drawn,
        // including the partial answer of half.sh, and that the request after it was.
        EXPECT_TRUE(got.image.rgba == rest.image.rgba);
    }
}

// A program's junk is reported as RIB from the program, at its own line, and what it said
// before the junk is drawn.
TEST(StructurePictures, AProgramsJunkIsReportedAtItsOwnLine) {
    Folder folder;
    folder.write("junk.sh",
                 "#!/bin/sh\nwhile read d x; do printf 'Sphere 1 -1 1 360\\nSphere ] 2\\n\\377'; "
                 "done\n",
                 true);
    folder.write("main.rib",
                 frame("Procedural \"RunProgram\" [\"./junk.sh\" \"\"] [0 1 0 1 0 1]\n"));
    const Drawn got = draw(folder.path() / "main.rib", {.allowProcedurals = true});
    ASSERT_EQ(got.errors, 1u) << got.dump();
    EXPECT_EQ(got.messages[0].file, "<RunProgram ./junk.sh>");
    EXPECT_EQ(got.messages[0].line, 2);
    // The radius-1 sphere from the answer's first line is still drawn.
    EXPECT_TRUE(got.image.rgba == drawText(frame("Sphere 1 -1 1 360\n")).image.rgba);
}

// A long chain of distinct archives stops at the depth limit with one clear error.
TEST(StructurePictures, ArchivesNestNoDeeperThanTheLimit) {
    Folder folder;
    // Files a0.rib to a(chain-1).rib each read the next one, so the chain of distinct archives is
    // five links longer than kMaxArchiveDepth.
    const int chain = static_cast<int>(kMaxArchiveDepth) + 5;
    // Built with append: GCC 12 sees a false overlap in "literal" + std::string here.
    for (int i = 0; i < chain; ++i) {
        std::string name = "a", text = "ReadArchive \"a";
        name.append(std::to_string(i)).append(".rib");
        text.append(std::to_string(i + 1)).append(".rib\"\n");
        folder.write(name, text);
    }
    // The chain ends in a radius-1 sphere that must never be reached; the picture check shows that
    // only the 0.5 ball after the chain is drawn.
    folder.write("a" + std::to_string(chain) + ".rib", "Sphere 1 -1 1 360\n");
    folder.write("main.rib",
                 frame("ReadArchive \"a0.rib\"\n" + std::string("Sphere 0.5 -0.5 0.5 360\n")));
    const Drawn got = draw(folder.path() / "main.rib");
    ASSERT_EQ(got.errors, 1u) << got.dump();
    // Checks the first message, which with exactly one error is that error.
    EXPECT_NE(got.messages[0].text.find("is the limit"), std::string::npos) << got.dump();
    EXPECT_TRUE(got.image.rgba == drawText(frame("Sphere 0.5 -0.5 0.5 360\n")).image.rgba);
}

}  // namespace
}  // namespace rgl
