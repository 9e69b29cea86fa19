/*
 * Supplies a table of small projects, each a setup function plus the times to compare, for tests
 * that render the same project in two ways. A test turns the table into QtTest rows with addRows,
 * writes the picture and shaders once with makeFiles, and passes each row's index to build, which
 * runs that case's setup on a fresh project. The table is made anew on every call, so an index
 * stays valid only because cases always lists the same entries in the same order.
 */
#pragma once

#include "ExportProjectFixture.h"
#include "model/TimelineModel.h"
#include "playback/GeneratedMedia.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

// Small projects that the preview and the export must show alike: each one
// with the times at which both are compared. Shared by the layer-field and
// the picture comparisons.
namespace ParityProjects {

constexpr int W = 320;
constexpr int H = 180;

struct Files {
    QString picture;      // W x H, four quadrants of different colours
    QString shader;       // declares "glow" with default 0.5
    QString emptyShader;  // declares nothing
};

using Setup = std::function<void(TimelineModel&, const Files&)>;

// Starts from a new project and makes its size that of the quadrant picture. One track is the
// default, and build uses it, so a setup that needs more replaces the track list itself.
inline TimelineModel project(int videoTracks = 1) {
    TimelineModel model;
    model.resetForNewProject();
    model.videoTracks = QList<TimelineModel::TrackState>(videoTracks);
    model.projectSettings.width = W;
    model.projectSettings.height = H;
    return model;
}

// Only paths that are not generated addresses count as images here, so colour and text clips are
// stored with isImage false.
inline Clip& addPictureClip(TimelineModel& model, const QString& path, double start, double duration,
                            int track = 0) {
    return ExportProjectFixture::addClip(model, path, start, duration, track, !GeneratedMedia::isGenerated(path));
}

// The returned paths point into dir, so the caller must keep that folder object alive for as long
// as a project built from them is rendered.
inline Files makeFiles(const QTemporaryDir& dir) {
    Files files;
    // A new QImage holds undefined pixels. W and H are even, so the four fills of 160 x 90 cover
    // the whole picture and leave none of them.
    QImage image(W, H, QImage::Format_RGBA8888);
    QPainter painter(&image);
    painter.fillRect(0, 0, W / 2, H / 2, QColor(220, 40, 40));
    painter.fillRect(W / 2, 0, W / 2, H / 2, QColor(40, 200, 60));
    painter.fillRect(0, H / 2, W / 2, H / 2, QColor(40, 60, 220));
    painter.fillRect(W / 2, H / 2, W / 2, H / 2, QColor(230, 220, 40));
    // The painter has to let go of the image before it is saved, so that all drawing is complete.
    painter.end();
    files.picture = dir.filePath("quadrants.png");
    image.save(files.picture);

    files.shader = dir.filePath("glow.frag");
    QFile shader(files.shader);
    if (shader.open(QIODevice::WriteOnly)) {
        // The first line is an annotation inside a GLSL comment: it gives the range 0 to 1 and the
        // default 0.5 for glow. Colours are multiplied by glow while alpha is kept, so at 0.5 a
        // channel of 220 becomes 110.
        shader.write("// @param float glow 0 1 0.5\n"
                     "uniform sampler2D texRGB;\nuniform float glow;\nvarying vec2 vTexCoord;\n"
                     "void main() {\n"
                     "    vec4 c = texture2D(texRGB, vTexCoord);\n"
                     "    gl_FragColor = vec4(c.rgb * glow, c.a);\n"
                     "}\n");
    }
    files.emptyShader = dir.filePath("plain.frag");
    QFile plain(files.emptyShader);
    if (plain.open(QIODevice::WriteOnly))
        plain.write("uniform sampler2D texRGB;\nvarying vec2 vTexCoord;\n"
                    "void main() { gl_FragColor = texture2D(texRGB, vTexCoord); }\n");
    return files;
}

// The mask sits off centre, is wider than tall and is turned by 10 degrees, so a swapped axis or a
// wrong sign would move its outline. The feather of 4 gives it a soft edge to compare as well.
inline ClipMask rectangleMask() {
    ClipMask mask;
    mask.centerX.base = 20.0;
    mask.centerY.base = -10.0;
    mask.width.base = 120.0;
    mask.height.base = 80.0;
    mask.rotation.base = 10.0;
    mask.feather.base = 4.0;
    return mask;
}

inline ClipEffect customShader(const QString& path) {
    ClipEffect effect;
    effect.type = EffectType::CustomShader;
    effect.shaderPath = path;
    return effect;
}

// One project of the table. The setup receives a project with a single track and the test files,
// and need not finish its edits, because build does. Times are seconds on the timeline, and each
// one becomes a test row of its own.
struct Case {
    const char* name;
    Setup setup;
    std::vector<double> times;
    bool cpuDrawsIt = true; // the CPU compositor leaves custom shaders out
};

// Only recipes are stored here; no model exists until build calls a setup. The lambdas therefore
// capture loop variables by value, since they run long after the loop has ended.
inline std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"transform and rotation",
                   [](TimelineModel& m, const Files& f) {
                       Clip& c = addPictureClip(m, f.picture, 0.0, 4.0);
                       c.posX.base = 24.0;
                       c.posY.base = -12.0;
                       c.scaleX.base = 0.6;
                       c.scaleY.base = 0.8;
                       c.rotation.keyframed = true;
                       // The keys are 0 degrees at 0 s and 40 degrees at 2 s. Both compared times,
                       // 0.5 s and 1.5 s, fall between them, so the angle has to be interpolated.
                       c.rotation.keys = {{0.0, 0.0}, {2.0, 40.0}};
                   },
                   {0.5, 1.5}});
    all.push_back({"tracker off, scaled, masked and rotated",
                   [](TimelineModel& m, const Files& f) {
                       Clip& c = addPictureClip(m, f.picture, 0.0, 4.0);
                       c.rotation.base = 20.0;
                       c.scaleX.base = 0.5;
                       c.scaleY.base = 0.5;
                       // The tracker is off but keeps a scale of 2, so a renderer that read the
                       // scale without checking enabled would draw the clip at another size.
                       c.tracker.enabled = false;
                       c.tracker.scale.base = 2.0;
                       c.masks.append(rectangleMask());
                   },
                   {1.0}});
    for (int mode : {0, 1}) {
        all.push_back({mode == 0 ? "tracker on, no action" : "tracker on, centring the object",
                       [mode](TimelineModel& m, const Files& f) {
                           Clip& c = addPictureClip(m, f.picture, 0.0, 4.0);
                           c.scaleX.base = 0.5;
                           c.scaleY.base = 0.5;
                           c.tracker.enabled = true;
                           // The loop value goes straight into the tracker's active field; all
                           // other tracker values are the same in both cases, so only the chosen
                           // action differs.
                           c.tracker.active = mode;
                           c.tracker.offsetX.base = 12.0;
                           c.tracker.offsetY.base = -6.0;
                           c.tracker.scale.base = 1.5;
                           c.tracker.rotation.base = 15.0;
                           ClipMask mask = rectangleMask();
                           mask.type = ClipMask::Ellipse;
                           mask.inverted = true;
                           c.masks.append(mask);
                       },
                       {1.0}});
    }
    // Two neighbouring opacities over black. The brightest channel of the picture is 230, and 230
    // * 0.0011 is about 0.25 of one 8-bit step, so the finished pictures are almost black in both
    // cases. The name is chosen with an exact comparison, which works because both sides are the
    // same literal.
    for (double opacity : {0.001, 0.0011}) {
        all.push_back({opacity == 0.001 ? "opacity 0.001" : "opacity 0.0011",
                       [opacity](TimelineModel& m, const Files& f) {
                           m.videoTracks = QList<TimelineModel::TrackState>(2);
                           addPictureClip(m, GeneratedMedia::colorAddress(Qt::black), 0.0, 4.0);
                           Clip& c = addPictureClip(m, f.picture, 0.0, 4.0, 1);
                           c.opacity.base = opacity;
                       },
                       {1.0}});
    }
    all.push_back({"fades and an overlap",
                   [](TimelineModel& m, const Files& f) {
                       // The first clip runs from 0 to 3 s and the second from 2 to 5 s on the
                       // same track, so they overlap for one second. The times hit the fade-in
                       // (0.5), two points of the overlap (2.25 and 2.75) and the fade-out (4.5).
                       Clip& a = addPictureClip(m, f.picture, 0.0, 3.0);
                       a.fadeIn = 1.0;
                       // From here on the reference a must not be used, as adding this clip can
                       // move the stored ones.
                       Clip& b = addPictureClip(m, GeneratedMedia::colorAddress(QColor(200, 100, 0)), 2.0, 3.0);
                       b.fadeOut = 1.0;
                   },
                   {0.5, 2.25, 2.75, 4.5}});
    all.push_back({"custom shader without stored parameters",
                   [](TimelineModel& m, const Files& f) {
                       Clip& c = addPictureClip(m, f.picture, 0.0, 4.0);
                       // Nothing is stored for glow, so its value has to come from the 0.5 in the
                       // shader's own annotation.
                       c.effects.append(customShader(f.shader));
                   },
                   {1.0},
                   false});
    all.push_back({"custom shader with stored parameters",
                   [](TimelineModel& m, const Files& f) {
                       Clip& c = addPictureClip(m, f.picture, 0.0, 4.0);
                       ClipEffect effect = customShader(f.shader);
                       // A stored 0.25 differs from the declared default of 0.5, so a renderer
                       // that ignored stored values would draw the picture twice as bright.
                       effect.customParams.insert("glow", AnimatableProperty(0.25));
                       // The shader has no uniform of this name, so the stored value has nothing
                       // to set.
                       effect.customParams.insert("unused", AnimatableProperty(3.0));
                       c.effects.append(effect);
                       // A second shader that copies its input follows the first, so the result of
                       // one custom pass has to reach the next.
                       c.effects.append(customShader(f.emptyShader));
                   },
                   {1.0},
                   false});
    all.push_back({"colour and text media",
                   [](TimelineModel& m, const Files&) {
                       // The text goes on track 1 above the colour on track 0, so the single track
                       // from build is not enough.
                       m.videoTracks = QList<TimelineModel::TrackState>(2);
                       addPictureClip(m, GeneratedMedia::colorAddress(QColor(30, 90, 160)), 0.0, 4.0);
                       TextProperties text;
                       text.text = QStringLiteral("Parity");
                       Clip& t = addPictureClip(m, GeneratedMedia::textAddress(text), 0.0, 4.0, 1);
                       t.posY.base = 30.0;
                   },
                   {1.0}});
    all.push_back({"corner pin",
                   [](TimelineModel& m, const Files& f) {
                       Clip& c = addPictureClip(m, f.picture, 0.0, 4.0);
                       ClipEffect pin;
                       pin.type = EffectType::CornerPin;
                       // Only two opposite corners are moved, by different amounts in x and y; the
                       // other two keep their defaults. Mixed-up corners or axes would therefore
                       // change the shape.
                       pin.cpTLx.base = 20.0;
                       pin.cpTLy.base = 10.0;
                       pin.cpBRx.base = -30.0;
                       pin.cpBRy.base = -15.0;
                       c.effects.append(pin);
                   },
                   {1.0}});
    // The CPU compositor takes a pixelated cell's corner texel where the GL
    // shader filters between four: it is left out of that comparison.
    all.push_back({"pixelate and a native effect without plug-in",
                   [](TimelineModel& m, const Files& f) {
                       Clip& c = addPictureClip(m, f.picture, 0.0, 4.0);
                       c.rotation.base = 10.0;
                       ClipEffect pixelate;
                       pixelate.type = EffectType::Pixelate;
                       pixelate.pixelSize.base = 8.0;
                       c.effects.append(pixelate);
                       ClipEffect native;
                       // Only the type is set and no plug-in is named, so there is nothing to load
                       // for this effect.
                       native.type = EffectType::NativeVideoPlugin;
                       c.effects.append(native);
                   },
                   {1.0},
                   false});
    return all;
}

// QtTest rows of the case table, with one row per case and time.
inline void addRows() {
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("t");
    const std::vector<Case> all = cases();
    for (std::size_t i = 0; i < all.size(); ++i)
        for (double t : all[i].times)
            QTest::addRow("%s at %.2f s", all[i].name, t) << int(i) << t;
}

// The index must come from addRows, as it is not checked against the table. The edit is finished
// again at the end because setups change clip fields after addClip has finished its own edit.
inline TimelineModel build(int index, const Files& files) {
    TimelineModel model = project();
    cases()[std::size_t(index)].setup(model, files);
    model.finishEdit();
    return model;
}

} // namespace ParityProjects
