// Draws the demo skin of the Veyrmoor launcher: a dark stone panel with a bronze rim whose
// outline is cut from pure white, and the play, update and exit buttons in three looks each.
// Everything is drawn from code and the DejaVu fonts, so the pictures are our own and can be
// made again exactly: make-skin OUTPUT_FOLDER.
#include <QColor>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <random>

namespace {

constexpr int kWidth = 855;
constexpr int kHeight = 538;
constexpr QRgb kPureWhite = 0xFFFFFFFF;

const QColor kBronze(0xA0, 0x7A, 0x3C);
const QColor kDarkBronze(0x5A, 0x40, 0x1E);
const QColor kGold(0xE6, 0xC2, 0x72);

// The window's outline: a rounded panel with round bosses at the corners, a small crest at
// the middle of the top and bottom edges and a notch in each side.
QPainterPath Outline() {
  QPainterPath panel;
  panel.addRoundedRect(QRectF(8, 8, kWidth - 16, kHeight - 16), 22, 22);
  QPainterPath bosses;
  for (const QPointF centre : {QPointF(22, 22), QPointF(kWidth - 22, 22), QPointF(22, kHeight - 22),
                               QPointF(kWidth - 22, kHeight - 22)}) {
    bosses.addEllipse(centre, 19, 19);
  }
  QPainterPath crests;
  crests.addPolygon(
      QPolygonF({QPointF(372, 9), QPointF(398, 1), QPointF(457, 1), QPointF(483, 9)}));
  crests.addPolygon(QPolygonF({QPointF(372, kHeight - 9), QPointF(398, kHeight - 1),
                               QPointF(457, kHeight - 1), QPointF(483, kHeight - 9)}));
  QPainterPath notches;
  notches.addEllipse(QPointF(8, kHeight / 2.0), 6, 14);
  notches.addEllipse(QPointF(kWidth - 8, kHeight / 2.0), 6, 14);
  return panel.united(bosses).united(crests).subtracted(notches).simplified();
}

// Which pixels belong to the window: the outline filled without smoothing, so every pixel is
// either inside or outside and the edge shows no pale fringe against the desktop.
QImage InsideMask(const QPainterPath& outline) {
  QImage mask(kWidth, kHeight, QImage::Format_ARGB32);
  mask.fill(Qt::transparent);
  QPainter painter(&mask);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillPath(outline, Qt::black);
  return mask;
}

void DrawStone(QPainter& painter) {
  QLinearGradient stone(0, 0, 0, kHeight);
  stone.setColorAt(0, QColor(0x2B, 0x26, 0x2E));
  stone.setColorAt(1, QColor(0x17, 0x14, 0x19));
  painter.fillRect(QRect(0, 0, kWidth, kHeight), stone);
  // Grain: faint specks from a fixed seed, the same on every run.
  std::mt19937 random(1453);
  for (int i = 0; i < 9000; ++i) {
    const int x = static_cast<int>(random() % kWidth);
    const int y = static_cast<int>(random() % kHeight);
    const int shade = static_cast<int>(random() % 2) != 0 ? 255 : 0;
    painter.fillRect(x, y, 1 + static_cast<int>(random() % 2), 1, QColor(shade, shade, shade, 14));
  }
}

void DrawRim(QPainter& painter, const QPainterPath& outline) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kDarkBronze, 8));
  painter.drawPath(outline);
  painter.setPen(QPen(kBronze, 3));
  painter.drawPath(outline);
  // The corner bosses: bronze studs.
  for (const QPointF centre : {QPointF(22, 22), QPointF(kWidth - 22, 22), QPointF(22, kHeight - 22),
                               QPointF(kWidth - 22, kHeight - 22)}) {
    QRadialGradient stud(centre - QPointF(4, 4), 16);
    stud.setColorAt(0, kGold);
    stud.setColorAt(1, kDarkBronze);
    painter.setPen(QPen(QColor(0x30, 0x22, 0x10), 2));
    painter.setBrush(stud);
    painter.drawEllipse(centre, 11, 11);
  }
  painter.setBrush(Qt::NoBrush);
}

// A sunken, framed well for a control: the news page and the progress gauge sit in these.
void DrawWell(QPainter& painter, QRect control) {
  const QRect well = control.adjusted(-4, -4, 4, 4);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(kDarkBronze, 3));
  painter.setBrush(QColor(0x0E, 0x0C, 0x10));
  painter.drawRoundedRect(QRectF(well).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  painter.setPen(QPen(kBronze, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(well).adjusted(-2.5, -2.5, 2.5, 2.5), 7, 7);
}

void DrawEmblem(QPainter& painter) {
  // The right-hand column between the two buttons: a crest and the name.
  const QPointF centre(745, 268);
  QPainterPath shield;
  shield.moveTo(centre + QPointF(0, -70));
  shield.lineTo(centre + QPointF(46, -48));
  shield.lineTo(centre + QPointF(40, 22));
  shield.quadTo(centre + QPointF(24, 58), centre + QPointF(0, 76));
  shield.quadTo(centre + QPointF(-24, 58), centre + QPointF(-40, 22));
  shield.lineTo(centre + QPointF(-46, -48));
  shield.closeSubpath();
  QLinearGradient metal(centre + QPointF(0, -70), centre + QPointF(0, 76));
  metal.setColorAt(0, QColor(0x4A, 0x1E, 0x24));
  metal.setColorAt(1, QColor(0x22, 0x0C, 0x10));
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(kBronze, 3));
  painter.setBrush(metal);
  painter.drawPath(shield);
  // A tower on the shield: the moor's keep.
  painter.setPen(Qt::NoPen);
  painter.setBrush(kGold);
  painter.drawRect(QRectF(centre.x() - 14, centre.y() - 20, 28, 52));
  for (int i = 0; i < 3; ++i) {
    painter.drawRect(QRectF(centre.x() - 18 + i * 14, centre.y() - 32, 8, 12));
  }
  painter.setBrush(QColor(0x22, 0x0C, 0x10));
  painter.drawRoundedRect(QRectF(centre.x() - 6, centre.y() + 12, 12, 20), 6, 6);

  QFont title(QStringLiteral("DejaVu Serif"));
  title.setBold(true);
  title.setPixelSize(21);
  title.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  painter.setFont(title);
  painter.setPen(kGold);
  painter.drawText(QRectF(660, 350, 170, 32), Qt::AlignCenter, QStringLiteral("VEYRMOOR"));
  QFont subtitle(QStringLiteral("DejaVu Sans"));
  subtitle.setPixelSize(12);
  painter.setFont(subtitle);
  painter.setPen(kBronze);
  painter.drawText(QRectF(660, 380, 170, 20), Qt::AlignCenter, QStringLiteral("Client"));
}

QImage Background() {
  const QPainterPath outline = Outline();
  QImage picture(kWidth, kHeight, QImage::Format_ARGB32);
  {
    QPainter painter(&picture);
    DrawStone(painter);
    DrawRim(painter, outline);
    DrawWell(painter, QRect(32, 32, 617, 417));  // news page
    DrawWell(painter, QRect(32, 464, 793, 41));  // progress gauge
    DrawEmblem(painter);
  }
  // Outside the outline pure white, inside never: the launcher cuts exactly the white pixels.
  const QImage inside = InsideMask(outline);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    const auto* mask = reinterpret_cast<const QRgb*>(inside.constScanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      if (qAlpha(mask[x]) == 0) {
        row[x] = kPureWhite;
      } else {
        row[x] = row[x] | 0xFF000000;
        if (row[x] == kPureWhite) row[x] = 0xFFFEFEFE;
      }
    }
  }
  return picture;
}

struct ButtonStyle {
  QColor top, bottom, rim, text;
};

enum class Look { Normal, Hover, Pressed };

// A rounded plate with the caption; transparent around it, so the panel shows at the corners.
QImage Button(QSize size, const QString& caption, int textSize, ButtonStyle style, Look look) {
  QImage picture(size, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  const QRectF plate = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1.5, 1.5, -1.5, -1.5);
  const qreal lift = look == Look::Hover ? 135 : look == Look::Pressed ? 80 : 100;
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, look == Look::Pressed ? style.bottom : style.top.lighter(lift));
  fill.setColorAt(1, look == Look::Pressed ? style.top.darker(120) : style.bottom.lighter(lift));
  painter.setPen(QPen(look == Look::Hover ? kGold : style.rim, look == Look::Hover ? 3 : 2));
  painter.setBrush(fill);
  painter.drawRoundedRect(plate, 12, 12);
  painter.setPen(QPen(QColor(255, 255, 255, look == Look::Pressed ? 10 : 40), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(plate.adjusted(3, 3, -3, -3), 9, 9);

  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(textSize);
  painter.setFont(font);
  const QPointF shift = look == Look::Pressed ? QPointF(1, 2) : QPointF(0, 0);
  painter.setPen(QColor(0, 0, 0, 160));
  painter.drawText(plate.translated(shift + QPointF(1, 1)), Qt::AlignCenter, caption);
  painter.setPen(look == Look::Hover ? style.text.lighter(115) : style.text);
  painter.drawText(plate.translated(shift), Qt::AlignCenter, caption);
  return picture;
}

bool Save(const QImage& image, const QDir& folder, const QString& name) {
  const QString file = folder.filePath(name);
  if (!image.save(file, "PNG")) {
    std::fprintf(stderr, "make-skin: cannot write %s\n", qPrintable(file));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-skin OUTPUT_FOLDER\n");
    return 2;
  }
  for (const char* font : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf"}) {
    const QString file = QStringLiteral("/usr/share/fonts/truetype/dejavu/") + font;
    if (QFontDatabase::addApplicationFont(file) < 0) {
      std::fprintf(stderr, "make-skin: cannot load %s (package fonts-dejavu-core)\n",
                   qPrintable(file));
      return 1;
    }
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(folder.path())) return 1;

  const ButtonStyle play{QColor(0x3E, 0x6B, 0x2A), QColor(0x1C, 0x33, 0x12), kBronze, kGold};
  const ButtonStyle update{QColor(0x2A, 0x4E, 0x7A), QColor(0x10, 0x22, 0x3A), kBronze, kGold};
  const ButtonStyle exit{QColor(0x6A, 0x22, 0x22), QColor(0x30, 0x0E, 0x0E), kBronze, kGold};
  // The buttons in Russian, the skin's language, and in English in en/ beside them: the window
  // shows those when it speaks English.
  const struct {
    const char* language;  // nullptr: the skin's own
    const char* suffix;
    QSize size;
    QString caption;
    int textSize;
    ButtonStyle style;
  } buttons[] = {
      {nullptr, "NG", {170, 60}, QStringLiteral("Играть"), 22, play},
      {nullptr, "U", {170, 60}, QStringLiteral("Обновить"), 22, update},
      // Lower than the others, so it ends above the progress gauge and its frame.
      {nullptr, "E", {170, 40}, QStringLiteral("Выход"), 18, exit},
      {"en", "NG", {170, 60}, QStringLiteral("Play"), 22, play},
      {"en", "U", {170, 60}, QStringLiteral("Update"), 22, update},
      {"en", "E", {170, 40}, QStringLiteral("Exit"), 18, exit},
  };

  bool ok = Save(Background(), folder, "bcg.png");
  for (const auto& button : buttons) {
    QDir into = folder;
    if (button.language != nullptr) {
      ok &= folder.mkpath(QString::fromLatin1(button.language));
      into = QDir(folder.filePath(QString::fromLatin1(button.language)));
    }
    const QString suffix = QString::fromLatin1(button.suffix) + ".png";
    ok &= Save(Button(button.size, button.caption, button.textSize, button.style, Look::Normal),
               into, "Act" + suffix);
    ok &= Save(Button(button.size, button.caption, button.textSize, button.style, Look::Hover),
               into, "Ind" + suffix);
    ok &= Save(Button(button.size, button.caption, button.textSize, button.style, Look::Pressed),
               into, "Press" + suffix);
  }
  return ok ? 0 : 1;
}
