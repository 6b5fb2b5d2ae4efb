<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru_RU">
<context>
    <name>ClientForm</name>
    <message>
        <source>Новости</source>
        <translation>News</translation>
    </message>
    <message>
        <source>Меню</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Меню программы запуска</source>
        <translation>Launcher menu</translation>
    </message>
    <message>
        <source>Начать играть</source>
        <translation>Start playing</translation>
    </message>
</context>
<context>
    <name>DownloadLimit</name>
    <message>
        <source>Приостановить загрузку</source>
        <translation>Pause download</translation>
    </message>
    <message>
        <source>Продолжить загрузку</source>
        <translation>Continue download</translation>
    </message>
    <message>
        <source>Загрузка приостановлена</source>
        <translation>Download paused</translation>
    </message>
    <message>
        <source>Ограничение скорости</source>
        <translation>Speed limit</translation>
    </message>
    <message>
        <source>Без ограничения</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>1 МБ/с</source>
        <translation>1 MB/s</translation>
    </message>
    <message>
        <source>2 МБ/с</source>
        <translation>2 MB/s</translation>
    </message>
    <message>
        <source>5 МБ/с</source>
        <translation>5 MB/s</translation>
    </message>
    <message>
        <source>10 МБ/с</source>
        <translation>10 MB/s</translation>
    </message>
    <message>
        <source>%1 МБ/с</source>
        <translation>%1 MB/s</translation>
    </message>
    <message>
        <source>%1 КБ/с</source>
        <translation>%1 kB/s</translation>
    </message>
</context>
<context>
    <name>FormatSize</name>
    <message>
        <source>%1 B</source>
        <translation>%1 B</translation>
    </message>
    <message>
        <source>%1 kB</source>
        <translation>%1 kB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
</context>
<context>
    <name>InstallError</name>
    <message>
        <source>Ошибка не найдена (ok)</source>
        <translation>No error (ok)</translation>
    </message>
    <message>
        <source>Не найден файл установки (file not found: &quot;%1&quot;)</source>
        <translation>Install file not found (file not found: &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>Не удаётся открыть патч (error num: 2; &quot;%1&quot;)</source>
        <translation>Cannot open the patch (error num: 2; &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>Не удаётся открыть файл для чтения (error num: 3; &quot;%1&quot;)</source>
        <translation>Cannot open the file for reading (error num: 3; &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>Не удаётся прочитать файл (error num: 4; &quot;%1&quot;)</source>
        <translation>Cannot read the file (error num: 4; &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>Не удаётся записать (error num: 5; &quot;%1&quot;)</source>
        <translation>Cannot write (error num: 5; &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>Подпись патча не прошла проверку (error num: 6; &quot;%1&quot;)</source>
        <translation>The patch&apos;s signature did not verify (error num: 6; &quot;%1&quot;)</translation>
    </message>
</context>
<context>
    <name>InstallationRecovery</name>
    <message>
        <source>Клиент уже обновляется другой копией программы запуска. Дождитесь окончания обновления.</source>
        <translation>Another copy of the launcher is updating the client. Wait until that update has finished.</translation>
    </message>
</context>
<context>
    <name>LauncherController</name>
    <message>
        <source>Игра запускается...</source>
        <translation>Starting the game...</translation>
    </message>
    <message>
        <source>Игра запущена</source>
        <translation>Game running</translation>
    </message>
    <message>
        <source>Во время загрузки клиента возникла ошибка подключения.<byte value="xd"/>
Попробуйте перезагрузить клиент</source>
        <translation>A connection error occurred while the launcher was starting.<byte value="xd"/>
Try restarting the launcher</translation>
    </message>
    <message>
        <source>Новая версия лаунчера установлена, но запустить её не удалось.<byte value="xd"/>
Запустите лаунчер заново.<byte value="xd"/>
%1</source>
        <translation>The new version of the launcher is installed, but it could not be started.<byte value="xd"/>
Start the launcher again.<byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>Проверка файлов игры...</source>
        <translation>Checking the game files...</translation>
    </message>
    <message>
        <source>Ошибка загрузки данных с сервера</source>
        <translation>Error loading data from the server</translation>
    </message>
    <message>
        <source>Сервер обновлений недоступен</source>
        <translation>The update server is unreachable</translation>
    </message>
    <message>
        <source>Сервер обновлений недоступен. Можно играть</source>
        <translation>The update server is unreachable. You can play</translation>
    </message>
    <message>
        <source>Данные обновлений устарели</source>
        <translation>The update information is out of date</translation>
    </message>
    <message>
        <source>Данные обновлений устарели. Можно играть</source>
        <translation>The update information is out of date. You can play</translation>
    </message>
    <message>
        <source>Загрузка обновления (%1)</source>
        <translation>Downloading update (%1)</translation>
    </message>
    <message>
        <source>Загрузка завершена</source>
        <translation>Download complete</translation>
    </message>
    <message>
        <source>Обновление успешно установлено</source>
        <translation>Update installed successfully</translation>
    </message>
    <message>
        <source>Ошибка (нажмите для информации)</source>
        <translation>Error (click for details)</translation>
    </message>
    <message>
        <source>Ошибка загруки патча</source>
        <translation>Patch download failed</translation>
    </message>
    <message>
        <source>Во время загрузки патча, была обнаружена ошибка<byte value="xd"/>
Вы можете попробовать скачать снова, или же скачать патч в ручную по этой ссылке:<byte value="xd"/>
%1<byte value="xd"/>
Подробная информация об ошибке:<byte value="xd"/>
%2</source>
        <translation>An error occurred while downloading the patch<byte value="xd"/>
You can try to download it again, or download the patch yourself from this link:<byte value="xd"/>
%1<byte value="xd"/>
Error details:<byte value="xd"/>
%2</translation>
    </message>
    <message>
        <source>Error</source>
        <extracomment>The caption of the box that says a patch could not be downloaded.</extracomment>
        <translation>Error</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <extracomment>The status line during a download: %1 what downloads, %2 its speed and time left.</extracomment>
        <translation>%1 — %2</translation>
    </message>
</context>
<context>
    <name>LauncherView</name>
    <message>
        <source>Начать игру</source>
        <translation>Start the game</translation>
    </message>
    <message>
        <source>Играть</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Обновить клиент</source>
        <translation>Update the client</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
</context>
<context>
    <name>News</name>
    <message>
        <source>Не удалось загрузить новости.</source>
        <translation>The news could not be loaded.</translation>
    </message>
</context>
<context>
    <name>RepairTexts</name>
    <message>
        <source>Проверить файлы игры (идёт загрузка или установка)</source>
        <translation>Check game files (a download or install is running)</translation>
    </message>
    <message>
        <source>Проверить файлы игры (нет связи с сервером)</source>
        <translation>Check game files (no connection to the server)</translation>
    </message>
    <message>
        <source>Проверить файлы игры (сначала обновите игру)</source>
        <translation>Check game files (update the game first)</translation>
    </message>
    <message>
        <source>Проверить файлы игры (сервер не публикует список файлов)</source>
        <translation>Check game files (the server publishes no file list)</translation>
    </message>
    <message>
        <source>Проверить файлы игры (игра запущена)</source>
        <translation>Check game files (the game is running)</translation>
    </message>
    <message>
        <source>Проверено файлов: %1 из %2</source>
        <translation>Files checked: %1 of %2</translation>
    </message>
    <message>
        <source>Загружено файлов: %1 из %2</source>
        <translation>Files downloaded: %1 of %2</translation>
    </message>
    <message>
        <source>Не удалось проверить файлы игры.<byte value="xd"/>
Подробная информация об ошибке:<byte value="xd"/>
%1</source>
        <translation>The game files could not be checked.<byte value="xd"/>
Error details:<byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>Проверка файлов остановлена.</source>
        <translation>File check stopped.</translation>
    </message>
    <message>
        <source>Проверено файлов: %1.</source>
        <translation>Files checked: %1.</translation>
    </message>
    <message>
        <source>Все файлы игры в порядке.</source>
        <translation>All game files are in order.</translation>
    </message>
    <message>
        <source>Исправлено: %1.</source>
        <translation>Repaired: %1.</translation>
    </message>
    <message>
        <source>Не удалось исправить файлов: %1.</source>
        <translation>Files that could not be repaired: %1.</translation>
    </message>
    <message>
        <source>...и ещё %1 (все названы в журнале программы запуска)</source>
        <translation>...and %1 more (the launcher&apos;s log names them all)</translation>
    </message>
    <message>
        <source>Проверить файлы игры</source>
        <translation>Check game files</translation>
    </message>
    <message>
        <source>Остановить проверку файлов</source>
        <translation>Stop checking files</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>%1, строка %2</source>
        <extracomment>%1 the settings file&apos;s name, %2 the number of the wrong line.</extracomment>
        <translation>%1, line %2</translation>
    </message>
    <message>
        <source>Ошибка в файле настроек программы запуска.<byte value="xd"/>
%1: %2<byte value="xd"/>
Приложение будет закрыто</source>
        <translation>Error in the launcher&apos;s settings file.<byte value="xd"/>
%1: %2<byte value="xd"/>
The application will close</translation>
    </message>
    <message>
        <source>Клиент не исправен. Повторная установка может решить проблему</source>
        <translation>The client is damaged. Reinstalling it may solve the problem</translation>
    </message>
    <message>
        <source>Ошибка при загрузке настроек. Переустановка программы сможет решить эту проблему.<byte value="xd"/>
Приложение будет закрыто</source>
        <translation>Error loading the settings. Reinstalling the program may solve this problem.<byte value="xd"/>
The application will close</translation>
    </message>
</context>
<context>
    <name>TransferRate</name>
    <message>
        <source>%1 КБ/с</source>
        <translation>%1 kB/s</translation>
    </message>
    <message>
        <source>%1,%2 МБ/с</source>
        <extracomment>%1 whole megabytes, %2 tenths: the decimal separator is the language&apos;s.</extracomment>
        <translation>%1.%2 MB/s</translation>
    </message>
    <message>
        <source>%1 МБ/с</source>
        <translation>%1 MB/s</translation>
    </message>
    <message>
        <source>%1 с</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 мин</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 ч</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1 ч %2 мин</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1, осталось %2</source>
        <translation>%1, %2 left</translation>
    </message>
</context>
</TS>
