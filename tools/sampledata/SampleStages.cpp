#include "SampleStages.h"

#include "tools/imagelib/ImageWriter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sample {
namespace {

// The race camera (preset 8) sees about 10.8 x 8.1 world units round the
// origin at zoom 1: obstacles stay within y -4..4 and start right of x 5.4.
// Obstacle models are made in world units: the stage draws them 1:1 (a
// game object's world matrix takes its scale as it stands).
constexpr MapVec3 kModelScale{1.0f, 1.0f, 1.0f};
constexpr MapVec3 kEffectScale{1.0f, 1.0f, 1.0f};
// Base height of a picture along the bottom third of the view, in view heights.
constexpr float kBottomThird = -2.0f / 3.0f;

// A sky that fills the view and pans across its picture over the whole course.
MapBackdropGroup Sky(const std::string& picture, float courseLength)
{
    MapBackdropInstance pan;
    pan.form = kMapFormPan;
    pan.source = {0, 0, 256, 256};
    pan.panEnd = {256, 0, 512, 256};
    pan.panLength = courseLength;
    pan.fill = 1;
    return MapBackdropGroup{picture, {pan}};
}

// A tree line as wide as the view, twice, along the bottom: each wraps by two
// view widths once past the left edge, so the two follow each other.
MapBackdropGroup TreeLine(const std::string& picture)
{
    MapBackdropGroup g{picture, {}};
    for (float x : {0.0f, 1.0f}) {
        MapBackdropInstance scroll;
        scroll.form = kMapFormScroll;
        scroll.source = {0, 0, 1024, 256};
        scroll.base = {x, kBottomThird, 0};
        scroll.speedFactor = 0.3f;
        scroll.wrapCount = 2;
        g.instances.push_back(scroll);
    }
    return g;
}

// An indoor stage's ceiling: a band as wide as the view (1024x128) along
// the top, twice, as the tree line runs along the bottom.
MapBackdropGroup CeilingLine(const std::string& picture, float speed)
{
    MapBackdropGroup g{picture, {}};
    for (float x : {0.0f, 1.0f}) {
        MapBackdropInstance scroll;
        scroll.form = kMapFormScroll;
        scroll.source = {0, 0, 1024, 128};
        scroll.base = {x, 0, 0};
        scroll.speedFactor = speed;
        scroll.wrapCount = 2;
        g.instances.push_back(scroll);
    }
    return g;
}

// Sprites placed r + 1 times along `step`, each shifted at random within
// +-scatter, and placed again once gone (edge mode 1) unless told otherwise.
MapSpriteInstance Scattered(MapVec3 base, MapVec3 scatter, float speed, std::uint32_t repeat, MapVec3 step)
{
    MapSpriteInstance s;
    s.base = base;
    s.scatter = scatter;
    s.speedFactor = speed;
    s.edgeMode = 1;
    s.repeat = repeat;
    s.step = step;
    return s;
}

// Undergrowth along the bottom edge, five tufts.
MapSpriteInstance Undergrowth()
{
    return Scattered({6.5f, -3.4f, 0}, {1.2f, 0.25f, 0}, 1.0f, 4, {2.8f, 0, 0});
}

// Undergrowth (a 128x128 picture) along the bottom, and smaller things
// (64x64) in the air.
std::vector<MapSpriteGroup> Sprites(const std::string& ground, const std::string& air,
                                    std::vector<MapSpriteInstance> airborne)
{
    return {MapSpriteGroup{ground, {MapSpriteSubgroup{{0, 0, 128, 128}, {Undergrowth()}}}},
            MapSpriteGroup{air, {MapSpriteSubgroup{{0, 0, 64, 64}, std::move(airborne)}}}};
}

// Flow along -x (stored x -8 of the movement per frame), zoom 1.
StageMapParams Course(float length, float segment, float storedFlow)
{
    StageMapParams p;
    p.courseLength = length;
    p.segmentLength = segment;
    p.zoom = 1.0f;
    p.flow = {storedFlow, 0, 0};
    return p;
}

std::vector<StageSphere> Column(float spacing, float radius, float push)
{
    return {StageSphere{{0, -spacing, 0}, radius, push}, StageSphere{{0, 0, 0}, radius, push},
            StageSphere{{0, spacing, 0}, radius, push}};
}

MapModelInstance Obstacle(MapVec3 base, std::uint32_t edgeMode, std::uint32_t flags)
{
    MapModelInstance o;
    o.base = base;
    o.speedFactor = 1.0f;
    o.edgeMode = edgeMode;
    o.scale = kModelScale;
    o.flags = flags;
    return o;
}

MapEffectInstance Wandering(MapVec3 base, float speed, std::uint32_t edgeMode, std::uint32_t flags)
{
    MapEffectInstance e;
    e.base = base;
    e.speedFactor = speed;
    e.edgeMode = edgeMode;
    e.scale = kEffectScale;
    e.flags = flags;
    return e;
}

SampleStage Forest()
{
    SampleStage s;
    s.folder = "Forest";
    MapDataFile& m = s.map;
    // 0.25 units a frame over 870 units: 58 s; ten segments of 6 s.
    m.params = Course(870.0f, 90.0f, 2.0f);
    m.backdrops = {Sky("forest_sky.dds", m.params.courseLength), TreeLine("forest_treeline.dds")};

    const MapSpriteInstance leaves = Scattered({7.0f, 1.5f, 0}, {1.5f, 1.8f, 0}, 0.8f, 3, {4.5f, 0, 0});
    MapSpriteInstance drift = Scattered({8.0f, -0.5f, 0}, {2.0f, 1.0f, 0}, 1.3f, 2, {6.0f, 0, 0});
    drift.firstSegment = 3;
    drift.endSegment = 8;
    m.sprites = Sprites("forest_grass.dds", "forest_leaf.dds", {leaves, drift});

    // A trunk from the ground once a segment; in segments 2 to 8 one hangs
    // from the top and comes round every 26 units (under 2 s). Neither
    // reaches within one unit of the middle line, and the rocks keep to
    // their heights: a band two units high (about 190 logic pixels, more
    // than twice a racer's contact circle) stays open through the stage,
    // for a player who sees obstacles coming for only half a second.
    MapModelInstance standing = Obstacle({8.0f, -2.45f, 0}, 0, 0);
    standing.turnFactor = 1.0f;
    MapModelInstance hanging = Obstacle({15.0f, 2.45f, 0}, 2, 0);
    hanging.wrapOffset = {26.0f, 0, 0};
    hanging.turnFactor = 1.0f;
    hanging.firstSegment = 2;
    hanging.endSegment = 9;
    // A floating rock, the perch, every 46 units (3 s) from segment 1, high
    // above the middle; a near rock in front of everything in segments 4 to
    // 7, low beside the standing trunks.
    MapModelInstance floating = Obstacle({40.0f, 1.8f, 0}, 1, 0x08);
    floating.firstSegment = 1;
    MapModelInstance foreground = Obstacle({22.0f, -1.6f, 0}, 0, 0x04);
    foreground.speedFactor = 1.2f;
    foreground.firstSegment = 4;
    foreground.endSegment = 8;
    m.models = {MapModelGroup{"forest_trunk.mdl", Column(1.05f, 0.4f, 1.5f), {standing, hanging}},
                MapModelGroup{"forest_rock.mdl", {StageSphere{{0, 0, 0}, 0.55f, 1.0f}}, {floating, foreground}}};

    // A whirl of leaves that falls once past a random point, in segment 1
    // only: it drops through the open band faster than a racer sinks, and
    // under the hanging trunks it would leave no way past.
    MapEffectInstance whirl = Wandering({30.0f, 2.0f, 0}, 1.0f, 1, 0x01);
    whirl.firstSegment = 1;
    whirl.endSegment = 2;
    m.effects = {MapEffectGroup{"stage_leaf_01", {StageSphere{{0, 0, 0}, 0.45f, 0.8f}}, {whirl}}};
    // A light day: one flyer, and a pako on the floating rock.
    m.enemies = {MapEnemyGroup{"orvinel.mdl", 1}, MapEnemyGroup{"pako.mdl", 1}};

    s.pictures = {
        {"forest_sky.dds", 512, 256, 0xFF80B8E8, "FOREST SKY"},
        {"forest_treeline.dds", 1024, 256, 0xFF4C8C3C, "FOREST TREELINE"},
        {"forest_grass.dds", 128, 128, 0xFF5CA040, "GRASS"},
        {"forest_leaf.dds", 64, 64, 0xFFD09030, "LEAF"},
        {"forest_trunk.dds", 64, 64, 0xFF805030, "TRUNK"},
        {"forest_rock.dds", 64, 64, 0xFF808080, "ROCK"},
    };
    s.models = {{"forest_trunk.mdl", "forest_trunk.dds", 0.35f, 1.6f, 0.35f},
                {"forest_rock.mdl", "forest_rock.dds", 0.6f, 0.45f, 0.5f}};
    return s;
}

SampleStage NightForest()
{
    SampleStage s;
    s.folder = "NightForest";
    MapDataFile& m = s.map;
    // 0.225 units a frame over 780 units: 58 s; ten segments.
    m.params = Course(780.0f, 80.0f, 1.8f);
    m.params.wind = 1;
    m.params.circles = 1;
    m.backdrops = {Sky("night_sky.dds", m.params.courseLength), TreeLine("night_treeline.dds")};

    const MapSpriteInstance swarm = Scattered({7.0f, 1.0f, 0}, {2.0f, 2.5f, 0}, 0.6f, 3, {3.5f, 0, 0});
    // More from segment 5, put back at every segment switch.
    MapSpriteInstance late = Scattered({9.0f, -1.0f, 0}, {1.5f, 1.5f, 0}, 0.9f, 2, {5.0f, 0, 0});
    late.firstSegment = 5;
    late.edgeMode = 0;
    m.sprites = Sprites("night_fern.dds", "night_firefly.dds", {swarm, late});

    MapModelInstance tree = Obstacle({8.0f, -2.25f, 0}, 0, 0);
    tree.turnFactor = 1.0f;
    MapModelInstance stump = Obstacle({36.0f, -3.4f, 0}, 1, 0x08);
    stump.firstSegment = 1;
    MapModelInstance lantern = Obstacle({18.0f, 2.8f, 0}, 2, 0x04);
    lantern.wrapOffset = {30.0f, 0, 0};
    lantern.firstSegment = 2;
    lantern.endSegment = 9;
    m.models = {MapModelGroup{"night_deadtree.mdl", Column(1.2f, 0.45f, 1.5f), {tree}},
                MapModelGroup{"night_stump.mdl", {StageSphere{{0, 0, 0}, 0.55f, 1.2f}}, {stump}},
                MapModelGroup{"night_lantern.mdl", {StageSphere{{0, 0, 0}, 0.35f, 1.0f}}, {lantern}}};

    // A wisp that drops from segment 1, and a slow low one that gives no warning.
    MapEffectInstance dropping = Wandering({28.0f, 1.5f, 0}, 1.0f, 1, 0x01);
    dropping.firstSegment = 1;
    MapEffectInstance low = Wandering({12.0f, -0.8f, 0}, 0.8f, 0, 0x10);
    m.effects = {MapEffectGroup{"stage_wisp_01", {StageSphere{{0, 0, 0}, 0.5f, 0.9f}}, {dropping, low}}};
    // Every kind at night; the pako sits on the stump.
    m.enemies = {MapEnemyGroup{"orvinel.mdl", 2}, MapEnemyGroup{"zibby.mdl", 1}, MapEnemyGroup{"yurei.mdl", 1},
                 MapEnemyGroup{"pako.mdl", 1}};

    s.pictures = {
        {"night_sky.dds", 512, 256, 0xFF101838, "NIGHT SKY"},
        {"night_treeline.dds", 1024, 256, 0xFF142814, "NIGHT TREELINE"},
        {"night_fern.dds", 128, 128, 0xFF1C4A2C, "FERN"},
        {"night_firefly.dds", 64, 64, 0xFFC8D040, "FIREFLY"},
        {"night_bark.dds", 64, 64, 0xFF4A3A30, "BARK"},
        {"night_stump.dds", 64, 64, 0xFF6A5040, "STUMP"},
        {"night_lantern.dds", 64, 64, 0xFFE0A040, "LANTERN"},
    };
    s.models = {{"night_deadtree.mdl", "night_bark.dds", 0.4f, 1.8f, 0.4f},
                {"night_stump.mdl", "night_stump.dds", 0.55f, 0.5f, 0.55f},
                {"night_lantern.mdl", "night_lantern.dds", 0.3f, 0.4f, 0.3f}};
    return s;
}

// Stage 2, a torchlit stone passage. Arcade stages 3 and 5 race it: the
// first clears on ten enemies knocked off before 35 have come round (two
// shooters, which can be struck, come round about 31 times by the goal at
// 59 s), the second fails on any touch of an enemy, its shots or the other
// racer over 0.65 of the length (38 s). No draught blows through it: a gust
// would carry a racer sideways through an attack's wind-up.
//
// How hard the passage's things push a racer that touches them.
constexpr float kPassagePush = 0.35f;

SampleStage Passage()
{
    SampleStage s;
    s.folder = "Passage";
    MapDataFile& m = s.map;
    // 0.225 units a frame over 800 units: 59 s; ten segments.
    m.params = Course(800.0f, 80.0f, 1.8f);
    m.backdrops = {Sky("passage_wall.dds", m.params.courseLength), TreeLine("passage_floor.dds"),
                   CeilingLine("passage_vault.dds", 0.45f)};

    const MapSpriteInstance embers = Scattered({7.0f, 0.5f, 0}, {2.0f, 2.8f, 0}, 0.7f, 3, {4.0f, 0, 0});
    MapSpriteInstance late = Scattered({9.0f, -1.5f, 0}, {1.5f, 1.2f, 0}, 1.1f, 1, {6.0f, 0, 0});
    late.firstSegment = 4;
    m.sprites = Sprites("passage_rubble.dds", "passage_ember.dds", {embers, late});

    // A broken pillar from the floor once a segment, nothing hanging from the
    // vault but lamps up by it, every 30 units from segment 2 (drawn in
    // front, and nothing to touch), and a fallen block, the perch, every 50
    // units from segment 1, low. The air above the middle stays open: a
    // racer dives on enemies from there, and a dive falls a third of the
    // view before it strikes; a racer keeping along the very top is out of
    // the computer racer's reach.
    MapModelInstance standing = Obstacle({8.0f, -2.55f, 0}, 0, 0);
    standing.turnFactor = 1.0f;
    MapModelInstance block = Obstacle({44.0f, -1.75f, 0}, 1, 0x08);
    block.firstSegment = 1;
    MapModelInstance lamp = Obstacle({19.0f, 3.05f, 0}, 2, 0x04);
    lamp.wrapOffset = {30.0f, 0, 0};
    lamp.firstSegment = 2;
    lamp.endSegment = 9;
    // They push gently: a racer that grazes one stays on the screen.
    m.models = {MapModelGroup{"passage_pillar.mdl", Column(1.0f, 0.42f, kPassagePush), {standing}},
                MapModelGroup{"passage_block.mdl", {StageSphere{{0, 0, 0}, 0.5f, kPassagePush}}, {block}},
                MapModelGroup{"passage_lantern.mdl", {}, {lamp}}};

    // Embers that fall from a lamp past a random point from segment 2, and a
    // slow wisp low down that gives no warning.
    MapEffectInstance falling = Wandering({32.0f, 2.4f, 0}, 1.0f, 1, 0x01);
    falling.firstSegment = 2;
    MapEffectInstance draught = Wandering({14.0f, -1.4f, 0}, 0.7f, 0, 0x10);
    draught.endSegment = 6;
    m.effects = {MapEffectGroup{"stage_ember_01", {StageSphere{{0, 0, 0}, 0.4f, kPassagePush}}, {falling}},
                 MapEffectGroup{"stage_wisp_01", {StageSphere{{0, 0, 0}, 0.45f, kPassagePush}}, {draught}}};
    // Two shooters only, each can be struck from above: a third crowds the
    // air with shots that throw a racer off the screen.
    m.enemies = {MapEnemyGroup{"orvinel.mdl", 1}, MapEnemyGroup{"zibby.mdl", 1}};

    s.pictures = {
        {"passage_wall.dds", 512, 256, 0xFF5A4A3E, "PASSAGE WALL"},
        {"passage_floor.dds", 1024, 256, 0xFF6A5A48, "PASSAGE FLOOR"},
        {"passage_vault.dds", 1024, 128, 0xFF3A3028, "PASSAGE VAULT"},
        {"passage_rubble.dds", 128, 128, 0xFF7A6A58, "RUBBLE"},
        {"passage_ember.dds", 64, 64, 0xFFFFA040, "EMBER"},
        {"passage_pillar.dds", 64, 64, 0xFF9A8A74, "PILLAR"},
        {"passage_block.dds", 64, 64, 0xFF857560, "BLOCK"},
        {"passage_lantern.dds", 64, 64, 0xFFE0A040, "LANTERN"},
    };
    s.models = {{"passage_pillar.mdl", "passage_pillar.dds", 0.45f, 1.55f, 0.45f},
                {"passage_block.mdl", "passage_block.dds", 0.55f, 0.45f, 0.5f},
                {"passage_lantern.mdl", "passage_lantern.dds", 0.28f, 0.38f, 0.28f}};
    return s;
}

// Stage 1, a great library: shelves to the ceiling, tall windows and
// reading desks; slow and calm, its ghosts drifting between the shelves.
SampleStage LargeLibrary()
{
    SampleStage s;
    s.folder = "LargeLibrary";
    MapDataFile& m = s.map;
    // 0.2 units a frame over 720 units: 60 s; ten segments.
    m.params = Course(720.0f, 72.0f, 1.6f);
    m.backdrops = {Sky("library_wall.dds", m.params.courseLength), TreeLine("library_floor.dds"),
                   CeilingLine("library_beams.dds", 0.4f)};

    const MapSpriteInstance pages = Scattered({7.5f, 1.0f, 0}, {2.2f, 2.4f, 0}, 0.55f, 3, {4.0f, 0, 0});
    MapSpriteInstance flurry = Scattered({9.0f, -0.5f, 0}, {1.5f, 1.5f, 0}, 1.2f, 2, {5.0f, 0, 0});
    flurry.firstSegment = 6;
    m.sprites = Sprites("library_books.dds", "library_page.dds", {pages, flurry});

    // A bookcase from the floor once a segment and, from segment 3, one on
    // the gallery above every 34 units; both leave 2.2 units open round the
    // middle. A stack of books, the perch, floats low; a globe drifts high
    // in segments 2 to 7; lamps hang in front of everything.
    MapModelInstance standing = Obstacle({8.5f, -2.6f, 0}, 0, 0);
    MapModelInstance gallery = Obstacle({21.0f, 2.6f, 0}, 2, 0);
    gallery.wrapOffset = {34.0f, 0, 0};
    gallery.firstSegment = 3;
    gallery.endSegment = 9;
    MapModelInstance books = Obstacle({38.0f, -1.7f, 0}, 1, 0x08);
    books.firstSegment = 1;
    MapModelInstance globe = Obstacle({28.0f, 1.8f, 0}, 1, 0);
    globe.speedFactor = 0.85f;
    globe.turnFactor = 1.0f;
    globe.firstSegment = 2;
    globe.endSegment = 8;
    MapModelInstance lamp = Obstacle({16.0f, 3.1f, 0}, 0, 0x04);
    lamp.speedFactor = 1.2f;
    m.models = {MapModelGroup{"library_shelf.mdl", Column(1.0f, 0.42f, 1.4f), {standing, gallery}},
                MapModelGroup{"library_books.mdl", {StageSphere{{0, 0, 0}, 0.45f, 1.0f}}, {books}},
                MapModelGroup{"library_globe.mdl", {StageSphere{{0, 0, 0}, 0.5f, 1.0f}}, {globe}},
                MapModelGroup{"library_lantern.mdl", {StageSphere{{0, 0, 0}, 0.3f, 0.8f}}, {lamp}}};

    // Dust shaken from a shelf that falls past a random point, and a slow
    // drift of it low down that gives no warning.
    MapEffectInstance falling = Wandering({30.0f, 2.2f, 0}, 1.0f, 1, 0x01);
    falling.firstSegment = 1;
    MapEffectInstance drift = Wandering({13.0f, -1.2f, 0}, 0.6f, 0, 0x10);
    m.effects = {MapEffectGroup{"stage_dust_01", {StageSphere{{0, 0, 0}, 0.45f, 0.8f}}, {falling, drift}}};
    m.enemies = {MapEnemyGroup{"yurei.mdl", 2}, MapEnemyGroup{"orvinel.mdl", 1}, MapEnemyGroup{"pako.mdl", 1}};

    s.pictures = {
        {"library_wall.dds", 512, 256, 0xFF3A2416, "LIBRARY WALL"},
        {"library_floor.dds", 1024, 256, 0xFF8A2A2A, "LIBRARY FLOOR"},
        {"library_beams.dds", 1024, 128, 0xFF5A3A22, "LIBRARY BEAMS"},
        {"library_books.dds", 128, 128, 0xFF2A4A7A, "BOOKS"},
        {"library_page.dds", 64, 64, 0xFFFFFCF0, "PAGE"},
        {"library_shelf.dds", 64, 64, 0xFF5A3A22, "SHELF"},
        {"library_tome.dds", 64, 64, 0xFF7A2A22, "TOME"},
        {"library_globe.dds", 64, 64, 0xFF4A8AC8, "GLOBE"},
        {"library_lantern.dds", 64, 64, 0xFFE0A040, "LANTERN"},
    };
    s.models = {{"library_shelf.mdl", "library_shelf.dds", 0.6f, 1.55f, 0.3f},
                {"library_books.mdl", "library_tome.dds", 0.45f, 0.35f, 0.35f},
                {"library_globe.mdl", "library_globe.dds", 0.5f, 0.5f, 0.5f},
                {"library_lantern.mdl", "library_lantern.dds", 0.28f, 0.38f, 0.28f}};
    return s;
}

// Stage 3, a house by day: wallpaper and windows onto the sky, floorboards
// and a rug; bees in from the garden and a cat on the shelf.
SampleStage House()
{
    SampleStage s;
    s.folder = "House";
    MapDataFile& m = s.map;
    // 0.25 units a frame over 850 units: 57 s; ten segments.
    m.params = Course(850.0f, 85.0f, 2.0f);
    m.backdrops = {Sky("house_wall.dds", m.params.courseLength), TreeLine("house_floor.dds"),
                   CeilingLine("house_ceiling.dds", 0.4f)};

    const MapSpriteInstance bubbles = Scattered({7.0f, 0.8f, 0}, {2.0f, 2.6f, 0}, 0.5f, 3, {4.0f, 0, 0});
    MapSpriteInstance more = Scattered({9.5f, -1.0f, 0}, {1.5f, 1.4f, 0}, 0.8f, 1, {5.0f, 0, 0});
    more.firstSegment = 3;
    more.endSegment = 8;
    m.sprites = Sprites("house_plant.dds", "house_bubble.dds", {bubbles, more});

    // A tall clock on the floor once a segment, lamps hanging from the
    // ceiling every 28 units from segment 2 (drawn in front), and a wall
    // shelf, the perch, high up every 44 units; 2.2 units open round the
    // middle.
    MapModelInstance clock = Obstacle({9.0f, -2.5f, 0}, 0, 0);
    clock.turnFactor = 1.0f;
    MapModelInstance lamp = Obstacle({17.0f, 2.9f, 0}, 2, 0x04);
    lamp.wrapOffset = {28.0f, 0, 0};
    lamp.firstSegment = 2;
    lamp.endSegment = 9;
    MapModelInstance shelf = Obstacle({36.0f, 1.75f, 0}, 1, 0x08);
    shelf.firstSegment = 1;
    m.models = {MapModelGroup{"house_clock.mdl", Column(1.0f, 0.45f, 1.4f), {clock}},
                MapModelGroup{"house_lantern.mdl", {StageSphere{{0, 0, 0}, 0.32f, 0.9f}}, {lamp}},
                MapModelGroup{"house_shelf.mdl", {StageSphere{{0, 0, 0}, 0.45f, 1.0f}}, {shelf}}};

    MapEffectInstance falling = Wandering({26.0f, 2.0f, 0}, 1.0f, 1, 0x01);
    falling.firstSegment = 2;
    falling.endSegment = 9;
    m.effects = {MapEffectGroup{"stage_dust_01", {StageSphere{{0, 0, 0}, 0.45f, 0.8f}}, {falling}}};
    m.enemies = {MapEnemyGroup{"zibby.mdl", 2}, MapEnemyGroup{"orvinel.mdl", 1}, MapEnemyGroup{"pako.mdl", 1}};

    s.pictures = {
        {"house_wall.dds", 512, 256, 0xFFF0E0C0, "HOUSE WALL"},
        {"house_floor.dds", 1024, 256, 0xFFB07A48, "HOUSE FLOOR"},
        {"house_ceiling.dds", 1024, 128, 0xFFF0EADC, "HOUSE CEILING"},
        {"house_plant.dds", 128, 128, 0xFF5AB050, "PLANT"},
        {"house_bubble.dds", 64, 64, 0xFFC0E0FF, "BUBBLE"},
        {"house_clock.dds", 64, 64, 0xFF8A5430, "CLOCK"},
        {"house_shelf.dds", 64, 64, 0xFFE8E0D0, "SHELF"},
        {"house_lantern.dds", 64, 64, 0xFFE0A040, "LANTERN"},
    };
    s.models = {{"house_clock.mdl", "house_clock.dds", 0.45f, 1.5f, 0.3f},
                {"house_lantern.mdl", "house_lantern.dds", 0.3f, 0.4f, 0.3f},
                {"house_shelf.mdl", "house_shelf.dds", 0.7f, 0.18f, 0.3f}};
    return s;
}

// Stage 4, a stairwell at dusk: flights rising under tall windows, newel
// posts and banisters; the fastest indoor stage, a draught down the well.
SampleStage Stairs()
{
    SampleStage s;
    s.folder = "Stairs";
    MapDataFile& m = s.map;
    // 0.275 units a frame over 930 units: 56 s; ten segments.
    m.params = Course(930.0f, 93.0f, 2.2f);
    m.params.wind = 1;
    m.backdrops = {Sky("stairs_wall.dds", m.params.courseLength), TreeLine("stairs_steps.dds"),
                   CeilingLine("stairs_rail.dds", 0.5f)};

    const MapSpriteInstance motes = Scattered({7.0f, 0.5f, 0}, {2.0f, 2.8f, 0}, 0.6f, 3, {3.8f, 0, 0});
    MapSpriteInstance late = Scattered({9.0f, 1.0f, 0}, {1.5f, 1.5f, 0}, 1.0f, 2, {5.0f, 0, 0});
    late.firstSegment = 5;
    late.edgeMode = 0;
    m.sprites = Sprites("stairs_candle.dds", "stairs_mote.dds", {motes, late});

    // A newel post from the steps once a segment and, from segment 2, one
    // of the flight above every 24 units; a stone block on the landing, the
    // perch; lanterns in front from segment 4.
    MapModelInstance post = Obstacle({8.0f, -2.5f, 0}, 0, 0);
    MapModelInstance above = Obstacle({14.0f, 2.5f, 0}, 2, 0);
    above.wrapOffset = {24.0f, 0, 0};
    above.firstSegment = 2;
    above.endSegment = 9;
    MapModelInstance block = Obstacle({42.0f, -1.8f, 0}, 1, 0x08);
    block.firstSegment = 1;
    MapModelInstance lantern = Obstacle({30.0f, 3.0f, 0}, 0, 0x04);
    lantern.speedFactor = 1.1f;
    lantern.firstSegment = 4;
    m.models = {MapModelGroup{"stairs_post.mdl", Column(1.0f, 0.4f, 1.5f), {post, above}},
                MapModelGroup{"stairs_block.mdl", {StageSphere{{0, 0, 0}, 0.5f, 1.0f}}, {block}},
                MapModelGroup{"stairs_lantern.mdl", {StageSphere{{0, 0, 0}, 0.3f, 0.8f}}, {lantern}}};

    MapEffectInstance dropping = Wandering({27.0f, 1.8f, 0}, 1.0f, 1, 0x01);
    dropping.firstSegment = 1;
    MapEffectInstance low = Wandering({12.0f, -1.3f, 0}, 0.75f, 0, 0x10);
    low.firstSegment = 3;
    m.effects = {MapEffectGroup{"stage_wisp_01", {StageSphere{{0, 0, 0}, 0.45f, 0.8f}}, {dropping}},
                 MapEffectGroup{"stage_ember_01", {StageSphere{{0, 0, 0}, 0.4f, 0.8f}}, {low}}};
    m.enemies = {MapEnemyGroup{"orvinel.mdl", 2}, MapEnemyGroup{"yurei.mdl", 1}, MapEnemyGroup{"pako.mdl", 1}};

    s.pictures = {
        {"stairs_wall.dds", 512, 256, 0xFF5A4A66, "STAIRS WALL"},
        {"stairs_steps.dds", 1024, 256, 0xFFA07A58, "STAIRS STEPS"},
        {"stairs_rail.dds", 1024, 128, 0xFF3A2418, "STAIRS RAIL"},
        {"stairs_candle.dds", 128, 128, 0xFFF8F0E0, "CANDLE"},
        {"stairs_mote.dds", 64, 64, 0xFFF0E8D0, "MOTE"},
        {"stairs_post.dds", 64, 64, 0xFF4A2E1C, "POST"},
        {"stairs_block.dds", 64, 64, 0xFF857560, "BLOCK"},
        {"stairs_lantern.dds", 64, 64, 0xFFE0A040, "LANTERN"},
    };
    s.models = {{"stairs_post.mdl", "stairs_post.dds", 0.35f, 1.5f, 0.35f},
                {"stairs_block.mdl", "stairs_block.dds", 0.55f, 0.45f, 0.5f},
                {"stairs_lantern.mdl", "stairs_lantern.dds", 0.28f, 0.38f, 0.28f}};
    return s;
}

// The challenge stage: the forest's layout at dusk under names of its own
// (each stage pack holds its own pictures and models), with every enemy kind
// waiting to shoot. It has no goal: a run lasts as long as the racer stays.
SampleStage ChallengeWood()
{
    SampleStage s = Forest();
    s.folder = "CMode";
    auto rename = [](std::string& name) { name = "cmode_" + name.substr(name.find('_') + 1); };
    for (MapBackdropGroup& g : s.map.backdrops)
        rename(g.picture);
    for (MapSpriteGroup& g : s.map.sprites)
        rename(g.picture);
    for (MapModelGroup& g : s.map.models)
        rename(g.model);
    for (StagePicture& p : s.pictures) {
        rename(p.name);
        p.colour = (p.colour & 0xFF000000u) | ((p.colour >> 1) & 0x007F7F7Fu) | 0x00400000u;
        p.label = "CMODE " + p.label;
    }
    for (StageModel& m : s.models) {
        rename(m.name);
        rename(m.texture);
    }
    s.map.enemies = {MapEnemyGroup{"orvinel.mdl", 2}, MapEnemyGroup{"zibby.mdl", 1}, MapEnemyGroup{"yurei.mdl", 1},
                     MapEnemyGroup{"pako.mdl", 1}};
    return s;
}

} // namespace

std::vector<SampleStage> BuildSampleStages()
{
    return {Forest(), LargeLibrary(), Passage(), House(), Stairs(), NightForest(), ChallengeWood()};
}

std::vector<BYTE> BlurDiscDds(unsigned size)
{
    std::vector<D3DCOLOR> px(static_cast<std::size_t>(size) * size);
    const double c = (size - 1) * 0.5;
    const double rim = size * 0.5;
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            // Clear where the racer flies, darkening to black at the rim, so
            // the circle of light ends softly; a light over the middle would
            // wash out the racer it is there to show.
            const double d = std::hypot(x - c, y - c) / rim;
            const double t = std::clamp((d - 0.45) / 0.55, 0.0, 1.0);
            const double k = t * t * (3.0 - 2.0 * t);
            const auto a = static_cast<D3DCOLOR>(std::lround(k * 255.0));
            px[static_cast<std::size_t>(y) * size + x] = a << 24;
        }
    return qimg::EncodeDds(D3DFMT_A8R8G8B8, size, size, px.data());
}

} // namespace sample
