// Every text the program writes, held as CP866 bytes. They live below every layer
// that writes them: the scan, the extraction, the formats and the run driver.
#pragma once

#include <array>
#include <string_view>

#include "platform/cp866.hpp"

namespace tunedrg::texts {

inline constexpr std::string_view kBell = "\a";
inline constexpr std::string_view kLineBreak = "\n";

inline constexpr Cp866Text kBanner{"TUNEDREDGE 4.2 beta - выдиралка музыки и звуков из файлов"};
inline constexpr Cp866Text kUsage1{"Запускай: TUNEDRG.EXE [путь]<маска файлов> [ключи]"};
inline constexpr Cp866Text kUsage2{"Ключи: /STM, /S3M, /MOD, /MTM, /VOC, /MID, /WAV - искать музоны только"};
inline constexpr Cp866Text kUsage3{"       такого типа. Если ключи не указаны, то искать музоны всех типов."};
inline constexpr Cp866Text kUsage4{"Примеры: TUNEDRG.EXE *.dat"};
inline constexpr Cp866Text kUsage5{"         TUNEDRG c:\\demos\\*.* /stm /S3M /MOD /mtm"};
// Below the five lines of the usage text: the formats asked for by their own switches.
inline constexpr Cp866Text kUsageFormats1{
    "Ключи /XM, /IT, /MODX, /MED, /OKT, /669, /PTM, /ULT, /FAR, /GDM, /AMF, /PSM,"};
inline constexpr Cp866Text kUsageFormats2{
    "       /J2B, /MDL, /DBM, /IMF, /DSM, /STX, /AMS, /MT2, /XMI, /MUS, /HMP, /CMF,"};
inline constexpr Cp866Text kUsageFormats3{
    "       /RAD, /OGG, /MP3, /FLAC, /AIF, /SVX, /AU - искать и музоны этих типов;"};
inline constexpr Cp866Text kUsageFormats4{
    "       /ALL - музоны всех типов, какие знаю. Без ключей типов ищутся только"};
inline constexpr Cp866Text kUsageFormats5{"       музоны первых семи типов; ключи ниже типов не выбирают."};
// Below them: the switches for batch use, one line each.
inline constexpr Cp866Text kUsageSub{"Ключ /SUB      - искать файлы по маске и во всех подкаталогах."};
inline constexpr Cp866Text kUsageOutput{"Ключ /O:путь   - писать музоны в этот каталог, а не в текущий."};
inline constexpr Cp866Text kUsageYes{"Ключ /Y        - писать все музоны, не спрашивая."};
inline constexpr Cp866Text kUsageNo{"Ключ /N        - ничего не писать и не спрашивать (сильнее /Y)."};
inline constexpr Cp866Text kUsageOverwrite{
    "Ключ /OVR      - перезаписывать существующие файлы, не спрашивая."};
inline constexpr Cp866Text kUsageList{
    "Ключ /LIST     - список находок в JSON на стандартный вывод (пишет с /Y)."};
inline constexpr Cp866Text kUsageName{
    "Ключ /NAME     - имя копии из имени файла и смещения: GAME.DAT.0001A2F0.mod."};
inline constexpr Cp866Text kUsageUnique{"Ключ /UNIQUE   - не писать копию, равную уже записанной."};
inline constexpr Cp866Text kUsageStrict{
    "Ключ /STRICT   - строже проверять заголовки, чтобы не было случайных находок."};
inline constexpr Cp866Text kUsageUnpack{
    "Ключ /UNPACK   - искать и в сжатом: zip, gzip, zlib, xz, bzip2, zstd, LHA."};
// Every line of the usage text, in order.
inline constexpr std::array<std::string_view, 20> kUsageLines = {
    kUsage1.view(),        kUsage2.view(),        kUsage3.view(),         kUsage4.view(),
    kUsage5.view(),        kUsageFormats1.view(), kUsageFormats2.view(),  kUsageFormats3.view(),
    kUsageFormats4.view(), kUsageFormats5.view(), kUsageSub.view(),       kUsageOutput.view(),
    kUsageYes.view(),      kUsageNo.view(),       kUsageOverwrite.view(), kUsageList.view(),
    kUsageName.view(),     kUsageUnique.view(),   kUsageStrict.view(),    kUsageUnpack.view()};
// Behind the usage text when this build lacks a decoding library, followed by the
// names of the streams /UNPACK then leaves alone.
inline constexpr Cp866Text kUsageDecodersMissing{"               Собрано без распаковки: "};
inline constexpr Cp866Text kNoFiles{"Не найдено файлов для обработки"};

inline constexpr Cp866Text kRealityHint{
    "Для выдирания музонов из этой программы используй утилиту 2ND_S3M.COM"};
inline constexpr Cp866Text kCannotOpen{"Не могу открыть файл "};
// Followed by the directory's path: a subdirectory that cannot be listed is left out.
inline constexpr Cp866Text kCannotReadDirectory{"Не могу прочитать каталог: "};
// Followed by the output directory's path: the run ends before the first scan.
inline constexpr Cp866Text kCannotWriteDirectory{"Не могу писать в каталог: "};
inline constexpr Cp866Text kCriticalError{"критическая ошибка"};
inline constexpr Cp866Text kReadError{"Ошибка чтения"};
inline constexpr Cp866Text kWriteError{"Ошибка записи"};

inline constexpr Cp866Text kTitleLabel{"Название: "};
inline constexpr Cp866Text kSizeLabel{"Размер: "};
inline constexpr Cp866Text kOffsetLabel{"Смещение от начала файла: "};

inline constexpr Cp866Text kOfferQuestion{"Изволите записать (Y/N/A/S)? "};
inline constexpr Cp866Text kWritingTo{"Пишем в файл: "};
inline constexpr Cp866Text kOverwriteQuestion{"Файл с таким именем уже существует. Перезаписать? (Y/N)"};
inline constexpr Cp866Text kCannotCreate{"Не могу открыть файл на запись"};
// Said instead of the overwrite question when the output name leads to the file
// being scanned: that file is never truncated.
inline constexpr Cp866Text kIsScannedFile{"Файл с таким именем сейчас сканируется, пропускаем"};

inline constexpr Cp866Text kChannelCount{"Число каналов: "};

// /UNPACK: the line before a find inside a compressed stream, one per stream of its
// chain: "В архиве: music/a.mod (zip, deflate), смещение 76352 (00012A40h)".
inline constexpr Cp866Text kInArchive{"В архиве: "};
inline constexpr Cp866Text kArchiveOffset{", смещение "};
// Said on standard error behind the stream's line: why its decoding stopped.
inline constexpr Cp866Text kCapOfStream{": распаковка остановлена, предел 4 ГиБ на поток"};
inline constexpr Cp866Text kCapOfFile{
    ": распаковка остановлена, предел на файл (16 его размеров и ещё 1 ГиБ)"};
inline constexpr Cp866Text kCapOfRatio{
    ": распаковка остановлена, больше 1000 байт на байт сжатого после первого МиБ"};
inline constexpr Cp866Text kCapOfMemory{": не распаковано, потоку нужно больше 256 МиБ памяти"};
inline constexpr Cp866Text kCapOfDepth{": не распаковано, вложенность больше 4"};
inline constexpr Cp866Text kChecksumMismatch{": контрольная сумма не совпадает"};
inline constexpr Cp866Text kScratchFailed{": не могу сохранить распакованное во временный файл"};
// Standard error. Each line there begins with "tunedrg: "; where a line names a file,
// the system's reason follows it after kReasonSeparator.
inline constexpr std::string_view kReasonSeparator = ": ";
// Arguments: a name that is no switch and no entry, one that is neither file nor
// directory, a switch that matches nothing and the one it is close to.
inline constexpr Cp866Text kNoSuchFile{"нет такого файла: "};
inline constexpr Cp866Text kDanglingLink{"ссылка никуда не ведёт, пропускаем: "};
inline constexpr Cp866Text kNotFileNorDirectory{"не файл и не каталог, пропускаем: "};
inline constexpr Cp866Text kNoSuchSwitch{"нет такого ключа: "};
inline constexpr Cp866Text kMaybeSwitch{" (может быть, "};
inline constexpr std::string_view kMaybeSwitchEnd = "?)";
// What /O DIR means when typed for /O:DIR, and the directory without a name.
inline constexpr Cp866Text kOutputSwitchPlaceholder{"путь"};
// The reasons of the errors.
inline constexpr Cp866Text kCannotOpenReason{"не могу открыть файл: "};
inline constexpr Cp866Text kReadErrorReason{"ошибка чтения: "};
inline constexpr Cp866Text kWriteErrorReason{"ошибка записи: "};
inline constexpr Cp866Text kCriticalErrorReason{"критическая ошибка: "};
inline constexpr Cp866Text kFileShrank{"файл стал короче"};
inline constexpr Cp866Text kCannotReadDirectoryReason{"не могу прочитать каталог: "};
inline constexpr Cp866Text kCannotWriteDirectoryReason{"не могу писать в каталог: "};
inline constexpr Cp866Text kCannotCreateReason{"не могу создать файл: "};
// A copy not written though it was asked for, when nobody was asked about it.
inline constexpr Cp866Text kCopyNameTaken{"файл уже есть, копия не записана: "};
inline constexpr Cp866Text kSameAsEarlierCopy{"копия равна уже записанной, не пишем: "};
// The closing summary, two lines: what was scanned and found, what was written.
inline constexpr Cp866Text kSummaryFiles{"просмотрено файлов: "};
inline constexpr Cp866Text kSummaryBytes{", байт: "};
inline constexpr Cp866Text kSummaryFinds{", находок: "};
inline constexpr Cp866Text kSummaryTime{", время: "};
inline constexpr Cp866Text kSeconds{" с"};
inline constexpr Cp866Text kSummaryCopies{"записано копий: "};
inline constexpr Cp866Text kSummaryInto{" в каталог "};
inline constexpr Cp866Text kSummaryIntoCurrent{" в текущий каталог"};
inline constexpr Cp866Text kSummarySkipped{", пропущено: "};
inline constexpr Cp866Text kSummaryErrors{", ошибок: "};
// The progress line of long work.
inline constexpr Cp866Text kProgressFile{"файл "};
inline constexpr Cp866Text kProgressOf{" из "};
inline constexpr Cp866Text kProgressPerSecond{" МиБ/с"};
inline constexpr Cp866Text kProgressLeft{", осталось "};

}  // namespace tunedrg::texts
