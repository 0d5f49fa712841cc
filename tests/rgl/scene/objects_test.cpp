// Retained objects in the scene: a definition is kept once and each instance costs a record,
// not a copy; handles live as long as the block they were made in; misuse is one error at its
// request.

#include <gtest/gtest.h>

#include <string>

#include "scene/instancing.h"
#include "scene_test_util.h"

namespace rgl {
namespace {

struct ObjectCase {
    const char* what;
    std::string world;  // the body of a world block
    std::size_t instances, definitions, primitives;
    const char* error = "";  // a fragment of the one error expected; empty: none
};

TEST(Objects, AreKeptOnceAndInstancedByRecord) {
    const std::string ball = "ObjectBegin 1\nSphere 1 -1 1 360\nCone 1 1 360\nObjectEnd\n";
    const ObjectCase cases[] = {
        {"three instances share one definition",
         ball + "ObjectInstance 1\nTranslate 1 0 0\nObjectInstance 1\nObjectInstance 1\n", 3, 1, 0},
        {"a definition draws nothing of itself", ball, 0, 0, 0},
        {"an instance inside a definition becomes part of it",
         ball + "ObjectBegin 2\nObjectInstance 1\nDisk 0 1 360\nObjectEnd\nObjectInstance 2\n", 1,
         1, 0},
        {"an unknown handle", "ObjectInstance 4\n", 0, 0, 0, "no object has the handle 4"},
        {"objects named by strings",
         "ObjectBegin \"ball\"\nSphere 1 -1 1 360\nObjectEnd\nObjectInstance \"ball\"\n"
         "ObjectInstance \"ball\"\n",
         2, 1, 0},
        {"a name is not the number it spells", ball + "ObjectInstance \"1\"\n", 0, 0, 0,
         "no object has the handle \"1\""},
        {"a handle that is neither a number nor a name", "ObjectInstance [1]\n", 0, 0, 0,
         "expected an integer or a string for handle"},
        {"a definition inside a definition",
         "ObjectBegin 1\nObjectBegin 2\nSphere 1 -1 1 360\nObjectEnd\nDisk 0 1 360\nObjectEnd\n"
         "ObjectInstance 1\n",
         1, 1, 0, "object definitions cannot nest"},
        {"a handle out of range", "ObjectBegin 70000\nSphere 1 -1 1 360\nObjectEnd\n", 0, 0, 0,
         "outside 0 to 65535"},
        {"an instance in a union", ball + "SolidBegin \"union\"\nObjectInstance 1\nSolidEnd\n", 0,
         0, 0, "an instance cannot stand in the solid"},
        {"a definition inside a solid",
         "SolidBegin \"primitive\"\nObjectBegin 1\nObjectEnd\nSphere 1 -1 1 360\nSolidEnd\n", 0, 0,
         1, "an object cannot be defined inside the solid"},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Loaded got = load("WorldBegin\n" + c.world + "WorldEnd\n");
        ASSERT_EQ(got.scenes.size(), 1u) << got.dump();
        const Scene& s = got.scenes[0];
        EXPECT_EQ(s.instances.size(), c.instances);
        EXPECT_EQ(s.definitions.size(), c.definitions);
        EXPECT_EQ(s.primitives.size(), c.primitives);
        if (*c.error) {
            ASSERT_EQ(got.errors, 1u) << got.dump();
            EXPECT_NE(got.find(c.error), nullptr) << got.dump();
        } else {
            EXPECT_EQ(got.errors + got.warnings, 0u) << got.dump();
        }
    }
}

// Expanded, an instance is its definition under the instance's transformation and attributes,
// and keeps its place among the other top-level objects.
TEST(Objects, ExpandToTheirDefinitionsPlacedAndColoured) {
    const Loaded got = load(
        "WorldBegin\nObjectBegin 1\nTranslate 0 0 2\nSphere 1 -1 1 360\nObjectEnd\n"
        "Disk 0 1 360\nTranslate 5 0 0\nColor 1 0 0\nObjectInstance 1\nCone 1 1 360\nWorldEnd\n");
    ASSERT_EQ(got.scenes.size(), 1u);
    const Scene flat = expandInstances(got.scenes[0]);
    ASSERT_EQ(flat.primitives.size(), 3u);
    ASSERT_EQ(flat.roots.size(), 3u);
    // In stream order: the disk, the instance's sphere, the cone.
    const Primitive& sphere = flat.primitives[flat.children[flat.nodes[flat.roots[1]].first]];
    ASSERT_TRUE(std::holds_alternative<Sphere>(flat.shapeOf(sphere)));
    const Vec3 centre = flat.placements[sphere.placement].worldFromObject.applyPoint({0, 0, 0});
    EXPECT_DOUBLE_EQ(centre.x, 5);
    EXPECT_DOUBLE_EQ(centre.z, 2);
    EXPECT_EQ(flat.attributes[sphere.attributes].color, (Color{1, 0, 0}));
}

// Objects made inside a frame or a world are forgotten at its end; those made outside stay.
TEST(Objects, LiveAsLongAsTheirBlock) {
    const Loaded got = load(
        "ObjectBegin 1\nSphere 1 -1 1 360\nObjectEnd\n"
        "FrameBegin 1\nObjectBegin 2\nSphere 1 -1 1 360\nObjectEnd\n"
        "WorldBegin\nObjectBegin 3\nSphere 1 -1 1 360\nObjectEnd\n"
        "ObjectInstance 1\nObjectInstance 2\nObjectInstance 3\nWorldEnd\n"
        "WorldBegin\nObjectInstance 1\nObjectInstance 2\nObjectInstance 3\nWorldEnd\nFrameEnd\n"
        "WorldBegin\nObjectInstance 1\nObjectInstance 2\nWorldEnd\n");
    ASSERT_EQ(got.scenes.size(), 3u) << got.dump();
    EXPECT_EQ(got.scenes[0].instances.size(), 3u);
    EXPECT_EQ(got.scenes[1].instances.size(), 2u);
    EXPECT_EQ(got.scenes[2].instances.size(), 1u);
    ASSERT_EQ(got.errors, 2u) << got.dump();
    EXPECT_EQ(got.messages[0].line, 19);  // handle 3, after the world that made it
    EXPECT_EQ(got.messages[1].line, 24);  // handle 2, after the frame that made it
}

// A colour set inside a definition is not kept, and says so once, where the definition opens;
// the instance's own colour is the one drawn.
TEST(Objects, TakeTheirAttributesFromTheInstance) {
    const Loaded got = load(
        "WorldBegin\nObjectBegin 1\nColor 0 1 0\nSphere 1 -1 1 360\nObjectEnd\n"
        "Color 1 0 0\nObjectInstance 1\nWorldEnd\n");
    ASSERT_EQ(got.scenes.size(), 1u);
    ASSERT_EQ(got.warnings, 1u) << got.dump();
    EXPECT_EQ(got.messages[0].line, 2);
    EXPECT_NE(got.find("attributes set inside an object definition are not kept"), nullptr);
    const Scene& s = got.scenes[0];
    ASSERT_EQ(s.instances.size(), 1u);
    EXPECT_EQ(s.attributes[s.instances[0].attributes].color, (Color{1, 0, 0}));
}

}  // namespace
}  // namespace rgl
