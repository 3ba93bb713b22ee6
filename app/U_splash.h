// The splash window: borderless, on top, centred, 397 x 199, one picture.
#pragma once

#include <QLabel>

namespace brivelo {

class TFrm_Splash : public QLabel {
  Q_OBJECT

 public:
  TFrm_Splash();
};

}  // namespace brivelo
