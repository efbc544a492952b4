// Every text the preview shows.

export const TEXTS = {
  noPreview:
    'Этот формат сохранён как оригинал. Встроенный просмотр DWG/DXF, SVG и GLTF с внешними ресурсами не выполняется.',
  download: 'Скачать оригинал',
  sizeNote: 'Предпросмотр — для файлов до 20 МБ. Более крупный оригинал можно скачать; предел хранения остаётся 50 МБ.',
  preparing: 'Подготавливаем модель… ',
  cancel: 'Отменить',
  cancelled: 'Предпросмотр отменён или превысил время ожидания. Оригинал доступен для скачивания.',
  modelFailed: 'Не удалось показать модель: отмена, лимит или неподдерживаемый файл. Оригинал можно скачать.',
  documentLoading: 'Загружаем защищённый документ…',
  documentFailed: 'Предпросмотр недоступен. Скачайте оригинал; файл не изменён.',
  imageFailed: 'Браузер не смог показать изображение. Скачайте оригинал.',
  overview: 'Общий вид',
  pdfTitle: 'PDF',
  imageAlt: 'Чертёж',
  glbUnits: 'Модель GLB. Измерительные единицы исходного проекта не подтверждены.',
  meshUnits: 'Единицы STL/OBJ не заданы: размеры в миллиметрах не предполагаются.',
} as const;

/** The size note of an exact CAD model: triangulation extents in millimetres. */
export function cadSizeNote(size: [number, number, number]): string {
  return `Приблизительные габариты триангуляции: ${size.map((v) => v.toFixed(2)).join(' × ')} мм. Нормализованный импорт, не точное измерение CAD.`;
}
