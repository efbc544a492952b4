// Files that are not JSON (CSV reports, stored documents): fetched with only the bearer
// token and handed to the user as a download.

import { apiEndpoint, getAccessToken } from './client';
import { TransportError } from './errors';

export async function fetchFile(path: string, signal?: AbortSignal): Promise<Blob> {
  const token = getAccessToken();
  let response: Response;
  try {
    response = await fetch(apiEndpoint(path), {
      headers: token ? { Authorization: `Bearer ${token}` } : {},
      signal,
    });
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new TransportError(false, error);
  }
  if (!response.ok) throw new Error(await response.text());
  return response.blob();
}

export async function downloadFile(path: string, fileName: string, signal?: AbortSignal): Promise<void> {
  const blob = await fetchFile(path, signal);
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.rel = 'noopener';
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
}
