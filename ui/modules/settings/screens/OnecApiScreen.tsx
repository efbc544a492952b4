import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/onec-api-connections/',
    empty: 'Подключений к 1С нет.',
    columns: [
      { key: 'name', label: 'Подключение' },
      { key: 'base_url', label: 'Адрес' },
      { key: 'status', label: 'Проверка доступа', kind: 'choice', choices: { checked: 'Доступ подтверждён', failed: 'Нет доступа', new: 'Не проверялось' } },
    ],
  },
];

export default function OnecApiScreen() {
  return <ResourceScreen title="Настройки обмена с 1С" views={VIEWS} step={1} />;
}
