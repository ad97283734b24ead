import { describe, expect, it } from 'vitest';
import { sourceAsset } from '../test-support/libraryFixtures';
import { assetMatches, formatSize, isVideo } from './mediaView';

describe('formatSize', () => {
  it.each([
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [5 * 1024 * 1024 + 512 * 1024, '5.5 MB'],
  ])('%d bytes', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('assets', () => {
  it('tells videos by mime type and searches name, path, provider and export', () => {
    expect(isVideo(sourceAsset({ mime_type: 'video/mp4' }))).toBe(true);
    expect(isVideo(sourceAsset({ mime_type: 'image/png' }))).toBe(false);
    const asset = sourceAsset({
      file_name: 'Cat.PNG',
      source_path: 'files/a',
      source_provider: 'claude',
      source_export: 'export-2025.zip',
    });
    for (const search of ['  cat.png ', 'FILES/', 'claude', '2025', '']) expect(assetMatches(asset, search)).toBe(true);
    expect(assetMatches(asset, 'dog')).toBe(false);
  });
});
