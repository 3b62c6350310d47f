<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>CAboutDialog</name>
    <message>
        <source>About Lumetra Velmora</source>
        <translation>Über Lumetra Velmora</translation>
    </message>
    <message>
        <source>Convert or link many bmp, jpg, tga, gif, wmf, emf...pictures to Gif, Swf, Avi animation or unified format pictures sequences</source>
        <translation>Wandelt viele Bilder (bmp, jpg, tga, gif, wmf, emf...) in GIF-, SWF- oder AVI-Animationen oder in Bildfolgen eines einheitlichen Formats um</translation>
    </message>
    <message>
        <source>Features:</source>
        <translation>Funktionen:</translation>
    </message>
    <message>
        <source>Input image formats Bmp, gif, jpg, png, ico, tif, tiff, tga, pcx, wbmp, wmf, emf;</source>
        <translation>Eingabe-Bildformate: bmp, gif, jpg, png, ico, tif, tiff, tga, pcx, wbmp, wmf, emf;</translation>
    </message>
    <message>
        <source>Input vidoe formats avi, mpg, mov;</source>
        <translation>Eingabe-Videoformate: avi, mpg, mov;</translation>
    </message>
    <message>
        <source>Output animation formats Avi, gif, swf;</source>
        <translation>Ausgabe-Animationsformate: avi, gif, swf;</translation>
    </message>
    <message>
        <source>Output image formats Jpg, gif, bmp, ico;</source>
        <translation>Ausgabe-Bildformate: jpg, gif, bmp, ico;</translation>
    </message>
    <message>
        <source>Output icon images are 256 colors automatically.</source>
        <translation>Ausgegebene Icons haben automatisch 256 Farben.</translation>
    </message>
    <message>
        <source>You can use this program </source>
        <translation>Mit diesem Programm können Sie</translation>
    </message>
    <message>
        <source>Link sequences images to an animation file;</source>
        <translation>Bildfolgen zu einer Animationsdatei verbinden;</translation>
    </message>
    <message>
        <source>Batch convert and unify images format such as convert all format images to 256 colors icons;</source>
        <translation>Bilder stapelweise in ein einheitliches Format umwandeln, etwa Bilder jedes Formats in Icons mit 256 Farben;</translation>
    </message>
    <message>
        <source>Video format convert.</source>
        <translation>Videoformate umwandeln.</translation>
    </message>
    <message>
        <source>Tessaline Version1.1</source>
        <translation>Tessaline Version 1.1</translation>
    </message>
    <message>
        <source>Licence: GNU GPL version 2 or later</source>
        <translation>Lizenz: GNU GPL Version 2 oder neuer</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CCompressorChooser</name>
    <message>
        <source>Uncompressed 24-bit RGB (full frames, large files)</source>
        <translation>Unkomprimiertes 24-Bit-RGB (ganze Bilder, große Dateien)</translation>
    </message>
    <message>
        <source>FFV1 (lossless)</source>
        <translation>FFV1 (verlustfrei)</translation>
    </message>
    <message>
        <source>HuffYUV (lossless)</source>
        <translation>HuffYUV (verlustfrei)</translation>
    </message>
    <message>
        <source>Video Compression</source>
        <translation>Videokomprimierung</translation>
    </message>
    <message>
        <source>&amp;Compressor:</source>
        <translation>&amp;Kompressor:</translation>
    </message>
    <message>
        <source>&amp;Quality:</source>
        <translation>&amp;Qualität:</translation>
    </message>
    <message>
        <source>&amp;Key frame at least every</source>
        <translation>&amp;Schlüsselbild mindestens alle</translation>
    </message>
    <message>
        <source>frames</source>
        <translation>Einzelbilder</translation>
    </message>
</context>
<context>
    <name>CEstimateRunner</name>
    <message>
        <source>About %1, %2 s</source>
        <translation>Etwa %1, %2 s</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Byte</translation>
    </message>
</context>
<context>
    <name>CLinkLabel</name>
    <message>
        <source>Unable to open hyperlink:</source>
        <translation>Der Link kann nicht geöffnet werden:</translation>
    </message>
    <message>
        <source>The operating system is out
of memory or resources.</source>
        <translation>Dem Betriebssystem fehlt es
an Speicher oder Ressourcen.</translation>
    </message>
    <message>
        <source>The specified file was not found.</source>
        <translation>Die angegebene Datei wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The specified path was not found.</source>
        <translation>Der angegebene Pfad wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>The operating system denied
access to the specified file.</source>
        <translation>Das Betriebssystem hat den Zugriff
auf die angegebene Datei verweigert.</translation>
    </message>
    <message>
        <source>There was not enough memory to complete the operation.</source>
        <translation>Für diesen Vorgang war nicht genügend Speicher verfügbar.</translation>
    </message>
    <message>
        <source>The .EXE file is invalid
(non-Win32 .EXE or error in .EXE image).</source>
        <translation>Die EXE-Datei ist ungültig
(keine Win32-EXE-Datei oder Fehler im EXE-Abbild).</translation>
    </message>
    <message>
        <source>A sharing violation occurred. </source>
        <translation>Beim gemeinsamen Zugriff ist ein Fehler aufgetreten. </translation>
    </message>
    <message>
        <source>The filename association is
incomplete or invalid.</source>
        <translation>Die Dateizuordnung ist
unvollständig oder ungültig.</translation>
    </message>
    <message>
        <source>The DDE transaction could not
be completed because the request timed out.</source>
        <translation>Die DDE-Transaktion konnte nicht
abgeschlossen werden, da die Anfrage zu lange dauerte.</translation>
    </message>
    <message>
        <source>The DDE transaction failed.</source>
        <translation>Die DDE-Transaktion ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The DDE transaction could not
be completed because other DDE transactions
were being processed.</source>
        <translation>Die DDE-Transaktion konnte nicht
abgeschlossen werden, da gerade andere
DDE-Transaktionen verarbeitet wurden.</translation>
    </message>
    <message>
        <source>There is no application associated
with the given filename extension.</source>
        <translation>Der angegebenen Dateinamenerweiterung
ist kein Programm zugeordnet.</translation>
    </message>
    <message>
        <source>The specified dynamic-link library was not found.</source>
        <translation>Die angegebene Programmbibliothek (DLL) wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Unknown Error (%1) occurred.</source>
        <translation>Ein unbekannter Fehler (%1) ist aufgetreten.</translation>
    </message>
</context>
<context>
    <name>CListPlayer</name>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Anhalten</translation>
    </message>
    <message>
        <source>as the &amp;output</source>
        <translation>als Aus&amp;gabe</translation>
    </message>
    <message>
        <source>Play at the output&apos;s size, fit and resize, as the options dialog last set them</source>
        <translation>In Größe, Einpassung und Skalierung der Ausgabe abspielen, wie der Optionsdialog sie zuletzt eingestellt hat</translation>
    </message>
    <message>
        <source>Cannot play: %1</source>
        <translation>Abspielen nicht möglich: %1</translation>
    </message>
</context>
<context>
    <name>CListShaping</name>
    <message>
        <source>Set &amp;duration…</source>
        <translation>&amp;Dauer festlegen…</translation>
    </message>
    <message>
        <source>&amp;Keep only these</source>
        <translation>Nur diese &amp;behalten</translation>
    </message>
    <message>
        <source>Keep every &amp;N-th</source>
        <translation>Jede &amp;N-te behalten</translation>
    </message>
    <message>
        <source>Re&amp;verse</source>
        <translation>&amp;Umkehren</translation>
    </message>
    <message>
        <source>&amp;Bounce</source>
        <translation>&amp;Hin und zurück</translation>
    </message>
    <message>
        <source>Set duration</source>
        <translation>Dauer festlegen</translation>
    </message>
    <message>
        <source>Seconds each selected row is shown:</source>
        <translation>Sekunden, die jede gewählte Zeile gezeigt wird:</translation>
    </message>
    <message>
        <source>Keep every N-th</source>
        <translation>Jede N-te behalten</translation>
    </message>
    <message>
        <source>Keep one row in every:</source>
        <translation>Eine Zeile behalten von je:</translation>
    </message>
    <message>
        <source>Set duration of 1 row</source>
        <translation>Dauer von 1 Zeile festlegen</translation>
    </message>
    <message>
        <source>Set duration of %1 rows</source>
        <translation>Dauer von %1 Zeilen festlegen</translation>
    </message>
    <message>
        <source>Keep only 1 row</source>
        <translation>Nur 1 Zeile behalten</translation>
    </message>
    <message>
        <source>Keep only %1 rows</source>
        <translation>Nur %1 Zeilen behalten</translation>
    </message>
    <message>
        <source>Keep every %1-th of %2 rows</source>
        <translation>Jede %1-te von %2 Zeilen behalten</translation>
    </message>
    <message>
        <source>Reverse %1 rows</source>
        <translation>%1 Zeilen umkehren</translation>
    </message>
    <message>
        <source>Bounce %1 rows</source>
        <translation>%1 Zeilen hin und zurück</translation>
    </message>
</context>
<context>
    <name>CListUndo</name>
    <message>
        <source>Move 1 row</source>
        <translation>1 Zeile verschieben</translation>
    </message>
    <message>
        <source>Move %1 rows</source>
        <translation>%1 Zeilen verschieben</translation>
    </message>
    <message>
        <source>Add 1 row</source>
        <translation>1 Zeile hinzufügen</translation>
    </message>
    <message>
        <source>Add %1 rows</source>
        <translation>%1 Zeilen hinzufügen</translation>
    </message>
    <message>
        <source>Delete 1 row</source>
        <translation>1 Zeile löschen</translation>
    </message>
    <message>
        <source>Delete %1 rows</source>
        <translation>%1 Zeilen löschen</translation>
    </message>
</context>
<context>
    <name>CMainDialog</name>
    <message>
        <source>--Convert pictures to animation file 1.1</source>
        <translation>--Bilder in eine Animationsdatei umwandeln 1.1</translation>
    </message>
    <message>
        <source>&amp;About Lumetra Velmora...</source>
        <translation>Ü&amp;ber Lumetra Velmora...</translation>
    </message>
    <message>
        <source>All supported (%1 %2)</source>
        <translation>Alle lesbaren Dateien (%1 %2)</translation>
    </message>
    <message>
        <source>Image files (%1)</source>
        <translation>Bilddateien (%1)</translation>
    </message>
    <message>
        <source>Video files (%1)</source>
        <translation>Videodateien (%1)</translation>
    </message>
    <message>
        <source>Still picture list:</source>
        <translation>Liste der Einzelbilder:</translation>
    </message>
    <message>
        <source>&amp;Add Pictures</source>
        <translation>B&amp;ilder laden</translation>
    </message>
    <message>
        <source>Add &amp;Dir</source>
        <translation>&amp;Ordner laden</translation>
    </message>
    <message>
        <source>&amp;Scan</source>
        <translation>&amp;Scannen</translation>
    </message>
    <message>
        <source>D&amp;elete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Move &amp;Up</source>
        <translation>Nach ob&amp;en</translation>
    </message>
    <message>
        <source>Move Dow&amp;n</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>&amp;Convert Now</source>
        <translation>&amp;Jetzt umwandeln</translation>
    </message>
    <message>
        <source>A&amp;bout</source>
        <translation>I&amp;nfo</translation>
    </message>
    <message>
        <source>1 file could not be read: </source>
        <translation>1 Datei konnte nicht gelesen werden: </translation>
    </message>
    <message>
        <source>%1 files could not be read: </source>
        <translation>%1 Dateien konnten nicht gelesen werden: </translation>
    </message>
    <message>
        <source>

not a picture or video that can be read</source>
        <translation>

weder ein lesbares Bild noch ein lesbares Video</translation>
    </message>
    <message>
        <source>Reading %1 (%2 frames so far)</source>
        <translation>%1 wird gelesen (bisher %2 Einzelbilder)</translation>
    </message>
    <message>
        <source>Reading %1</source>
        <translation>%1 wird gelesen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Add image files</source>
        <translation>Bilddateien hinzufügen</translation>
    </message>
    <message>
        <source>Choose a directory to add image files</source>
        <translation>Wählen Sie den Ordner, dessen Bilddateien hinzugefügt werden sollen</translation>
    </message>
    <message>
        <source>Close and throw away the list of 1 picture?</source>
        <translation>Schließen und die Liste mit 1 Bild verwerfen?</translation>
    </message>
    <message>
        <source>Close and throw away the list of %1 pictures?</source>
        <translation>Schließen und die Liste mit %1 Bildern verwerfen?</translation>
    </message>
    <message>
        <source>&amp;Undo %1</source>
        <translation>&amp;Rückgängig: %1</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Redo %1</source>
        <translation>&amp;Wiederholen: %1</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>Move 1 row</source>
        <translation>1 Zeile verschieben</translation>
    </message>
    <message>
        <source>Move %1 rows</source>
        <translation>%1 Zeilen verschieben</translation>
    </message>
</context>
<context>
    <name>CPictureListModel</name>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 Sek.</translation>
    </message>
    <message>
        <source>
could not be read: the render makes it a black frame</source>
        <translation>
nicht lesbar: die Umwandlung macht daraus ein schwarzes Bild</translation>
    </message>
    <message>
        <source>index</source>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Width*Height*Color</source>
        <translation>Breite*Höhe*Farbtiefe</translation>
    </message>
</context>
<context>
    <name>CRenderDialog</name>
    <message>
        <source>Render progress</source>
        <translation>Fortschritt der Umwandlung</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Frame %1 of %2</source>
        <translation>Einzelbild %1 von %2</translation>
    </message>
    <message>
        <source>, about %1 min %2 s left</source>
        <translation>, noch etwa %1 min %2 s</translation>
    </message>
    <message>
        <source>, about %1 s left</source>
        <translation>, noch etwa %1 s</translation>
    </message>
    <message>
        <source>%1 of %2 pictures could not be read and became black frames:</source>
        <translation>%1 von %2 Bildern konnten nicht gelesen werden und wurden zu schwarzen Einzelbildern:</translation>
    </message>
    <message>
        <source>%1 of %2 frames could not be saved:</source>
        <translation>%1 von %2 Einzelbildern konnten nicht gespeichert werden:</translation>
    </message>
    <message>
        <source>Close the output file&apos;s player
 And please select a compression method.</source>
        <translation>Schließen Sie das Programm, das die Ausgabedatei abspielt,
und wählen Sie eine Komprimierungsmethode.</translation>
    </message>
    <message>
        <source>Assembling the animation...</source>
        <translation>Die Animation wird zusammengesetzt...</translation>
    </message>
    <message>
        <source>Completing the movie...</source>
        <translation>Der Film wird abgeschlossen...</translation>
    </message>
</context>
<context>
    <name>CVideoOptionDialog</name>
    <message>
        <source>%1 is a folder; name the file to write.</source>
        <translation>%1 ist ein Ordner; geben Sie den Namen der Datei an, die geschrieben werden soll.</translation>
    </message>
    <message>
        <source>%1 is not a folder.</source>
        <translation>%1 ist kein Ordner.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written to (%2).</source>
        <translation>In den Ordner %1 kann nicht geschrieben werden (%2).</translation>
    </message>
    <message>
        <source>The folder %1 cannot be made (%2).</source>
        <translation>Der Ordner %1 kann nicht angelegt werden (%2).</translation>
    </message>
    <message>
        <source>Resi&amp;ze:</source>
        <translation>S&amp;kalierung:</translation>
    </message>
    <message>
        <source>Sharp pixels</source>
        <translation>Scharfe Pixel</translation>
    </message>
    <message>
        <source>Smooth</source>
        <translation>Weich</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>Strecken</translation>
    </message>
    <message>
        <source>Fit inside</source>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Fill</source>
        <translation>Füllen</translation>
    </message>
    <message>
        <source>Fit:</source>
        <translation>Einpassung:</translation>
    </message>
    <message>
        <source>Backgro&amp;und:</source>
        <translation>Hintergrundt&amp;on:</translation>
    </message>
    <message>
        <source>default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>#rrggbb, #rrggbbaa, transparent, black, white or gray; empty: black, transparent for the types that hold it</source>
        <translation>#rrggbb, #rrggbbaa, transparent, black, white oder gray; leer: schwarz, durchsichtig bei den Typen mit Transparenz</translation>
    </message>
    <message>
        <source>&amp;Keep shape</source>
        <translation>Seitenverhältnis fi&amp;xieren</translation>
    </message>
    <message>
        <source>%1 takes frames of at most %2 × %2 pixels: the frame size %3 × %4 is now %5 × %6, the same shape.</source>
        <translation>%1 nimmt Einzelbilder von höchstens %2 × %2 Pixeln: Die Bildgröße %3 × %4 ist jetzt %5 × %6, im selben Seitenverhältnis.</translation>
    </message>
    <message>
        <source>Please enter a background colour as #rrggbb, #rrggbbaa, transparent, black, white or gray, or leave it empty.</source>
        <translation>Bitte geben Sie die Hintergrundfarbe als #rrggbb, #rrggbbaa, transparent, black, white oder gray ein, oder lassen Sie das Feld leer.</translation>
    </message>
    <message>
        <source>Video Option</source>
        <translation>Video-Optionen</translation>
    </message>
    <message>
        <source>File T&amp;ype</source>
        <translation>Dateit&amp;yp</translation>
    </message>
    <message>
        <source>Frame &amp;rate</source>
        <translation>Bil&amp;drate</translation>
    </message>
    <message>
        <source>As the &amp;sources</source>
        <translation>&amp;Wie die Quellen</translation>
    </message>
    <message>
        <source>frames/s</source>
        <translation>Bilder/s</translation>
    </message>
    <message>
        <source>&amp;Width</source>
        <translation>B&amp;reite</translation>
    </message>
    <message>
        <source>pixel</source>
        <translation>Pixel</translation>
    </message>
    <message>
        <source>&amp;Height</source>
        <translation>&amp;Höhe</translation>
    </message>
    <message>
        <source>&amp;Colours:</source>
        <translation>&amp;Farben:</translation>
    </message>
    <message>
        <source>Standard palette</source>
        <translation>Standardpalette</translation>
    </message>
    <message>
        <source>Best for these pictures</source>
        <translation>Optimal für diese Bilder</translation>
    </message>
    <message>
        <source>&amp;Lossy:</source>
        <translation>Ver&amp;lust:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keiner</translation>
    </message>
    <message>
        <source>0 to 200: a smaller file, colours a little off</source>
        <translation>0 bis 200: eine kleinere Datei, die Farben etwas ungenauer</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>For the web</source>
        <translation>Für das Web</translation>
    </message>
    <message>
        <source>&amp;Quality</source>
        <translation>&amp;Qualität</translation>
    </message>
    <message>
        <source>The folder %1 does not exist.
Create it?</source>
        <translation>Den Ordner %1 gibt es nicht.
Soll er angelegt werden?</translation>
    </message>
    <message>
        <source>%1 already exists.
Replace it?</source>
        <translation>%1 ist schon vorhanden.
Soll die Datei ersetzt werden?</translation>
    </message>
    <message>
        <source>%1 already exists in the folder %2.
Replace it?</source>
        <translation>%1 ist im Ordner %2 schon vorhanden.
Soll das Bild ersetzt werden?</translation>
    </message>
    <message>
        <source>%1 and 1 more picture of this conversion already exist in the folder %2.
Replace them?</source>
        <translation>%1 und ein weiteres Bild dieser Umwandlung sind im Ordner %2 schon vorhanden.
Sollen sie ersetzt werden?</translation>
    </message>
    <message>
        <source>%1 and %2 more pictures of this conversion already exist in the folder %3.
Replace them?</source>
        <translation>%1 und %2 weitere Bilder dieser Umwandlung sind im Ordner %3 schon vorhanden.
Sollen sie ersetzt werden?</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Output &amp;file</source>
        <translation>A&amp;usgabedatei</translation>
    </message>
</context>
<context>
    <name>FolderPickerDialog</name>
    <message>
        <source>Browse for Folder</source>
        <translation>Ordner suchen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>OutputType</name>
    <message>
        <source>Gif Movie</source>
        <translation>Gif-Animation</translation>
    </message>
    <message>
        <source>Swf File</source>
        <translation>Swf-Datei</translation>
    </message>
    <message>
        <source>Jpg File</source>
        <translation>Jpg-Datei</translation>
    </message>
    <message>
        <source>Tga File</source>
        <translation>Tga-Datei</translation>
    </message>
    <message>
        <source>Bmp File</source>
        <translation>Bmp-Datei</translation>
    </message>
    <message>
        <source>Ico File</source>
        <translation>Ico-Datei</translation>
    </message>
    <message>
        <source>Png File</source>
        <translation>Png-Datei</translation>
    </message>
    <message>
        <source>Avi Movie</source>
        <translation>Avi-Film</translation>
    </message>
    <message>
        <source>Gif Animation</source>
        <translation>Gif-Animation</translation>
    </message>
    <message>
        <source>Swf Animation</source>
        <translation>Swf-Animation</translation>
    </message>
    <message>
        <source>Jpg Sequence</source>
        <translation>Jpg-Folge</translation>
    </message>
    <message>
        <source>Tga Sequence</source>
        <translation>Tga-Folge</translation>
    </message>
    <message>
        <source>Bmp Sequence</source>
        <translation>Bmp-Folge</translation>
    </message>
    <message>
        <source>Icon Sequence</source>
        <translation>Icon-Folge</translation>
    </message>
    <message>
        <source>Mp4 Movie</source>
        <translation>Mp4-Film</translation>
    </message>
    <message>
        <source>WebM Movie</source>
        <translation>WebM-Film</translation>
    </message>
    <message>
        <source>WebP Animation</source>
        <translation>WebP-Animation</translation>
    </message>
    <message>
        <source>APNG Animation</source>
        <translation>APNG-Animation</translation>
    </message>
    <message>
        <source>Png Sequence</source>
        <translation>Png-Folge</translation>
    </message>
    <message>
        <source>Avif Animation</source>
        <translation>Avif-Animation</translation>
    </message>
</context>
<context>
    <name>SettingsCheck</name>
    <message>
        <source>Please input ouput file name</source>
        <translation>Bitte geben Sie den Namen der Ausgabedatei ein</translation>
    </message>
    <message>
        <source>Frame rate is wrong</source>
        <translation>Die Bildrate ist ungültig</translation>
    </message>
    <message>
        <source>Please choose an output type.</source>
        <translation>Bitte wählen Sie einen Ausgabetyp.</translation>
    </message>
    <message>
        <source>Please enter a quality between 0 and 100.</source>
        <translation>Bitte geben Sie eine Qualität von 0 bis 100 ein.</translation>
    </message>
    <message>
        <source>Please enter a whole number for the height.</source>
        <translation>Bitte geben Sie für die Höhe eine ganze Zahl ein.</translation>
    </message>
    <message>
        <source>Please enter a whole number for the width.</source>
        <translation>Bitte geben Sie für die Breite eine ganze Zahl ein.</translation>
    </message>
    <message>
        <source>Please enter a height between 1 and 1000.</source>
        <translation>Bitte geben Sie eine Höhe von 1 bis 1000 ein.</translation>
    </message>
    <message>
        <source>Please enter a width between 1 and 1000.</source>
        <translation>Bitte geben Sie eine Breite von 1 bis 1000 ein.</translation>
    </message>
    <message>
        <source>Please enter a height between 1 and 4096.</source>
        <translation>Bitte geben Sie eine Höhe von 1 bis 4096 ein.</translation>
    </message>
    <message>
        <source>Please enter a width between 1 and 4096.</source>
        <translation>Bitte geben Sie eine Breite von 1 bis 4096 ein.</translation>
    </message>
    <message>
        <source>An icon can be at most 255 x 255 pixels. Please enter a height between 1 and 255.</source>
        <translation>Ein Icon kann höchstens 255 x 255 Pixel groß sein. Bitte geben Sie eine Höhe von 1 bis 255 ein.</translation>
    </message>
    <message>
        <source>An icon can be at most 255 x 255 pixels. Please enter a width between 1 and 255.</source>
        <translation>Ein Icon kann höchstens 255 x 255 Pixel groß sein. Bitte geben Sie eine Breite von 1 bis 255 ein.</translation>
    </message>
</context>
</TS>