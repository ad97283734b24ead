import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import { sourceAsset } from '../test-support/libraryFixtures';
import { MediaAssetsPanel } from './MediaAssetsPanel';

const ASSETS = [
  sourceAsset({ id: 1, file_name: 'cat.png', source_provider: 'chatgpt', size_bytes: 1536 }),
  sourceAsset({
    id: 2,
    file_name: 'clip.mp4',
    mime_type: 'video/mp4',
    source_provider: 'grok',
    source_export: '',
    source_path: 'media/clip.mp4',
  }),
  sourceAsset({ id: 3, file_name: 'broken.png', source_provider: 'claude' }),
];

function install() {
  backend
    .on('list_source_assets', ({ sourceProvider }) =>
      sourceProvider ? ASSETS.filter((a) => a.source_provider === sourceProvider) : ASSETS,
    )
    .on('get_source_asset_data_url', ({ assetId }) => {
      if (assetId === 3) throw 'Asset file missing';
      return `data:image/png;base64,${assetId}`;
    })
    .on('get_source_asset_thumbnail', ({ assetId }) => {
      if (assetId === 3) throw 'Asset file missing';
      return `data:image/jpeg;base64,small-${assetId}`;
    })
    .on('get_source_asset_preview', ({ assetId }) => {
      if (assetId === 3) throw 'Image is too large to show: 20000 × 20000 pixels (at most 100 megapixels)';
      return `data:image/jpeg;base64,fitted-${assetId}`;
    });
}

const callsOf = (name: string) => backend.calls.filter((c) => c.name === name).map((c) => c.args.assetId);

describe('MediaAssetsPanel', () => {
  it('shows thumbnails lazily per kind, reloads on a provider change and searches only the loaded list', async () => {
    install();
    render(<MediaAssetsPanel />);
    // The grid shows the small copy; only the preview loads the stored file.
    expect((await screen.findByRole('img', { name: 'cat.png' })).getAttribute('src')).toBe(
      'data:image/jpeg;base64,small-1',
    );
    expect(await screen.findByText('Preview unavailable')).toBeTruthy();
    expect(screen.getByText('Video')).toBeTruthy();
    expect(screen.getByText('chatgpt · image · 1.5 KB')).toBeTruthy();
    expect(screen.getByText('media/clip.mp4')).toBeTruthy();
    expect(callsOf('get_source_asset_thumbnail').sort()).toEqual([1, 3]);
    expect(callsOf('get_source_asset_data_url')).toEqual([]);
    fireEvent.change(screen.getByLabelText('Search media'), { target: { value: 'CLIP' } });
    expect(screen.queryByText('cat.png')).toBeNull();
    expect(screen.getByText('clip.mp4')).toBeTruthy();
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'claude' } });
    expect(
      await screen.findByText(
        'No media assets indexed yet. Import an AI export with images or videos to populate this view.',
      ),
    ).toBeTruthy();
    expect(backend.calls.filter((c) => c.name === 'list_source_assets').map((c) => c.args)).toEqual([
      { sourceProvider: null, limit: 500, offset: 0 },
      { sourceProvider: 'claude', limit: 500, offset: 0 },
    ]);
  });

  it('previews an asset, closing on Escape and on the dark layer', async () => {
    install();
    render(<MediaAssetsPanel />);
    fireEvent.click(await screen.findByText('clip.mp4'));
    const dialog = screen.getByRole('dialog', { name: 'Preview clip.mp4' });
    expect(within(dialog).getByText('video/mp4 · 2.0 KB')).toBeTruthy();
    // Focus moves in and Tab stays inside.
    const close = within(dialog).getByRole('button', { name: 'Close preview' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    await vi.waitFor(() => expect(dialog.querySelector('video')?.getAttribute('src')).toBe('data:image/png;base64,2'));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    // A picture is shown as the back end's fitted copy, never as the stored file.
    fireEvent.click(screen.getByText('cat.png'));
    expect((await within(screen.getByRole('dialog')).findByRole('img')).getAttribute('src')).toBe(
      'data:image/jpeg;base64,fitted-1',
    );
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(screen.getByText('broken.png'));
    expect(
      await within(screen.getByRole('dialog')).findByText(
        'Image is too large to show: 20000 × 20000 pixels (at most 100 megapixels)',
      ),
    ).toBeTruthy();
    expect(callsOf('get_source_asset_data_url')).toEqual([2]);
    fireEvent.click(screen.getByTestId('media-preview-backdrop'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('selects an asset without a preview when selectable', async () => {
    install();
    const onSelect = vi.fn();
    render(<MediaAssetsPanel selectable onSelect={onSelect} />);
    fireEvent.click(await screen.findByText('cat.png'));
    expect(onSelect).toHaveBeenCalledWith(ASSETS[0]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps the list and shows the error text when a refresh fails', async () => {
    install();
    render(<MediaAssetsPanel />);
    await screen.findByText('cat.png');
    backend.on('list_source_assets', () => {
      throw 'No open capsule';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect((await screen.findByRole('alert')).textContent).toBe('No open capsule');
    expect(screen.getByText('cat.png')).toBeTruthy();
  });
});
