// Tool types and tool instances: read whole, rows checked against the organisation.
import { apiList } from '../../frame/api/list';
import { withOrg } from '../../frame/api/client';
import { READ_TEXT } from './api';

export interface Tool {
  id: number;
  organization: number;
  site: number;
  site_name: string;
  tool_type: number;
  tool_type_name: string;
  name: string;
  inventory_number: string;
  status: string;
  equipment: number | null;
  equipment_name: string | null;
}

export const TOOL_STATUS_TEXT: Record<string, string> = { in_use: 'В работе', stored: 'На хранении', repair: 'В ремонте', written_off: 'Списана' };

export async function readTools(org: number): Promise<Tool[]> {
  const rows = await apiList<Tool>(withOrg('/api/tools/?page_size=200', org));
  if (!rows.every((r) => r !== null && typeof r === 'object' && Number.isSafeInteger(r.id) && r.id > 0 && r.organization === org)) {
    throw new Error(READ_TEXT.unreadable);
  }
  return rows;
}
