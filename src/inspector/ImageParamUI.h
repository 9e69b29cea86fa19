#pragma once

#include <QString>

class QComboBox;

// One image parameter row of a shader effect: the parameter's key in the
// effect's image parameters and its list of still pictures.
struct ImageParamUI {
    QString name;
    QComboBox* combo = nullptr;
};
