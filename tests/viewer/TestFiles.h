#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// Writes a file (and its folders) inside a test's temporary folder and
// returns its path.
inline QString writeTestFile(const QTemporaryDir& dir, const QString& name, const QByteArray& contents) {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
    return path;
}

// A fragment shader of minutes per picture on Mesa's software renderer, which
// ends a loop after 65 535 rounds in all: each round is long.
inline QByteArray slowFragmentShader() {
    QByteArray text = "uniform float iTime;\nvoid main() {\n    float c = 0.0;\n"
                      "    for (int i = 0; i < 65535; ++i) {\n";
    for (int k = 1; k <= 64; ++k)
        text += "        c += sin(c * " + QByteArray::number(k) + ".0 + float(i) * iTime);\n";
    return text + "    }\n    gl_FragColor = vec4(fract(c), 0.0, 0.0, 1.0);\n}\n";
}
